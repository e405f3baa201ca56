// The sound card through ALSA, loaded when the first sound plays. A machine
// without libasound or without a card falls back without a word: ALSA's
// own complaints are silenced.
#include "speaker.h"

#include <alsa/asoundlib.h>
#include <dlfcn.h>

namespace speaker {
namespace {

// ALSA's latency: long enough that a busy program does not starve it.
constexpr unsigned kLatencyUs = 100'000;

extern "C" void alsa_quiet(const char *, int, const char *, int, const char *, ...) {}

struct AlsaLib {
    decltype(&snd_lib_error_set_handler) set_error_handler;
    decltype(&snd_pcm_open) open;
    decltype(&snd_pcm_set_params) set_params;
    decltype(&snd_pcm_writei) writei;
    decltype(&snd_pcm_recover) recover;
    decltype(&snd_pcm_drain) drain;
    decltype(&snd_pcm_close) close;
};

bool load(AlsaLib &lib)
{
    void *handle = dlopen("libasound.so.2", RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) return false;
    auto sym = [handle](auto &fn, const char *name) {
        fn = reinterpret_cast<std::remove_reference_t<decltype(fn)>>(dlsym(handle, name));
        return fn != nullptr;
    };
    return sym(lib.set_error_handler, "snd_lib_error_set_handler") &&
           sym(lib.open, "snd_pcm_open") && sym(lib.set_params, "snd_pcm_set_params") &&
           sym(lib.writei, "snd_pcm_writei") && sym(lib.recover, "snd_pcm_recover") &&
           sym(lib.drain, "snd_pcm_drain") && sym(lib.close, "snd_pcm_close");
}

class Alsa : public Output {
public:
    Alsa(const AlsaLib &lib, snd_pcm_t *pcm) : lib_(lib), pcm_(pcm) {}
    ~Alsa() override { finish(); }
    bool live() const override { return true; }

    void samples(const int16_t *data, size_t count) override
    {
        int retries = 2;
        while (count > 0 && pcm_ != nullptr) {
            snd_pcm_sframes_t n = lib_.writei(pcm_, data, count);
            if (n < 0) {
                // An underrun after a silence: start the stream again.
                if (retries-- == 0 || lib_.recover(pcm_, static_cast<int>(n), 1) < 0) return;
                continue;
            }
            data += n;
            count -= static_cast<size_t>(n);
        }
    }

    void finish() override
    {
        if (pcm_ == nullptr) return;
        lib_.drain(pcm_);
        lib_.close(pcm_);
        pcm_ = nullptr;
    }

private:
    AlsaLib lib_;
    snd_pcm_t *pcm_;
};

}  // namespace

std::unique_ptr<Output> open_alsa()
{
    AlsaLib lib{};
    if (!load(lib)) return nullptr;
    lib.set_error_handler(alsa_quiet);
    snd_pcm_t *pcm = nullptr;
    if (lib.open(&pcm, "default", SND_PCM_STREAM_PLAYBACK, 0) < 0) return nullptr;
    if (lib.set_params(pcm, SND_PCM_FORMAT_S16_LE, SND_PCM_ACCESS_RW_INTERLEAVED, 1,
                       kSampleRate, 1, kLatencyUs) < 0) {
        lib.close(pcm);
        return nullptr;
    }
    return std::make_unique<Alsa>(lib, pcm);
}

}  // namespace speaker
