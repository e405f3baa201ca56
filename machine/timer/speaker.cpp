// The speaker's timeline. Each port write that changes the sound renders
// the samples up to that moment with the sound before it, so a recording
// follows the port writes to the sample.
#include "speaker.h"

#include "start/machine.h"

#include <cmath>
#include <cstdlib>
#include <ctime>

namespace speaker {
namespace {

constexpr double kTickSeconds = 65536.0 / 1193180.0;
constexpr int16_t kAmplitude = 8000;
// A live output that was not fed for this long has played out; the
// silence is not sent after the fact.
constexpr uint64_t kLiveGap = kSampleRate / 5;

struct Speaker {
    bool started = false;
    std::unique_ptr<Output> out;
    timespec origin{};
    uint64_t rendered = 0;
    bool on = false;
    double hz = 0;
    double phase = 0;
    bool sounded = false;
    double last_off = 0;
};

Speaker &spk()
{
    static Speaker s;
    return s;
}

double seconds_since_origin()
{
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    const timespec &o = spk().origin;
    return static_cast<double>(now.tv_sec - o.tv_sec) + (now.tv_nsec - o.tv_nsec) / 1e9;
}

void render_until(double seconds)
{
    Speaker &s = spk();
    if (!s.out || !s.out->takes_samples()) return;
    auto target = static_cast<uint64_t>(seconds * kSampleRate);
    if (target <= s.rendered) return;
    uint64_t count = target - s.rendered;
    if (!s.on && s.out->live() && count > kLiveGap) {
        s.rendered = target;
        return;
    }
    int16_t block[4096];
    double step = s.hz / kSampleRate;
    while (count > 0) {
        size_t n = count < 4096 ? static_cast<size_t>(count) : 4096;
        for (size_t i = 0; i < n; i++) {
            if (!s.on) {
                block[i] = 0;
                continue;
            }
            block[i] = s.phase < 0.5 ? kAmplitude : static_cast<int16_t>(-kAmplitude);
            s.phase += step;
            s.phase -= std::floor(s.phase);
        }
        s.out->samples(block, n);
        s.rendered += n;
        count -= n;
    }
}

void finish()
{
    Speaker &s = spk();
    if (!s.out) return;
    render_until(seconds_since_origin());
    s.out->finish();
    s.out.reset();
}

std::unique_ptr<Output> choose_output()
{
    const char *env = std::getenv("QTOOLS_SPEAKER");
    std::string choice = env != nullptr ? env : "auto";
    if (choice == "off") return nullptr;
    if (choice == "bell") return open_bell();
    if (choice.compare(0, 4, "wav:") == 0) return open_wav(choice.substr(4));
    // auto, and anything not understood: the sound card, else the bell.
    std::unique_ptr<Output> out = open_alsa();
    if (!out) out = open_bell();
    return out;
}

void start()
{
    Speaker &s = spk();
    s.started = true;
    s.out = choose_output();
    // The timeline starts once the output is open: the time opening it took
    // is not a sound of whatever divisor the timer held before.
    clock_gettime(CLOCK_MONOTONIC, &s.origin);
    if (s.out) machine::at_exit(finish);
}

}  // namespace

void set(bool on, double hz)
{
    Speaker &s = spk();
    if (!s.started) start();
    double now = seconds_since_origin();
    render_until(now);
    if (on && !s.on) {
        bool after_silence = !s.sounded || now - s.last_off >= kTickSeconds;
        s.sounded = true;
        s.phase = 0;
        if (s.out) s.out->sound_starts(after_silence);
    }
    if (!on && s.on) s.last_off = now;
    s.on = on;
    s.hz = hz;
}

void pump()
{
    if (spk().started) render_until(seconds_since_origin());
}

}  // namespace speaker
