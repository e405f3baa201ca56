// QTOOLS_SPEAKER=wav:PATH: a 16-bit mono PCM recording of the speaker.
#include "speaker.h"

#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>
#include <vector>

namespace speaker {
namespace {

void put_le(std::vector<uint8_t> &out, uint32_t value, int bytes)
{
    for (int i = 0; i < bytes; i++) out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

std::vector<uint8_t> header(uint32_t data_bytes)
{
    std::vector<uint8_t> h;
    auto tag = [&h](const char *t) { h.insert(h.end(), t, t + 4); };
    tag("RIFF");
    put_le(h, 36 + data_bytes, 4);
    tag("WAVE");
    tag("fmt ");
    put_le(h, 16, 4);
    put_le(h, 1, 2);  // PCM
    put_le(h, 1, 2);  // mono
    put_le(h, kSampleRate, 4);
    put_le(h, kSampleRate * 2, 4);
    put_le(h, 2, 2);
    put_le(h, 16, 2);
    tag("data");
    put_le(h, data_bytes, 4);
    return h;
}

class Wav : public Output {
public:
    explicit Wav(int fd) : fd_(fd) { write_at(0, header(0)); }
    ~Wav() override { finish(); }

    void samples(const int16_t *data, size_t count) override
    {
        std::vector<uint8_t> bytes;
        bytes.reserve(count * 2);
        for (size_t i = 0; i < count; i++) put_le(bytes, static_cast<uint16_t>(data[i]), 2);
        write_at(44 + data_bytes_, bytes);
        data_bytes_ += static_cast<uint32_t>(bytes.size());
    }

    void finish() override
    {
        if (fd_ < 0) return;
        write_at(0, header(data_bytes_));
        close(fd_);
        fd_ = -1;
    }

private:
    void write_at(off_t offset, const std::vector<uint8_t> &bytes)
    {
        size_t done = 0;
        while (done < bytes.size()) {
            ssize_t n = pwrite(fd_, bytes.data() + done, bytes.size() - done, offset + done);
            if (n <= 0) return;  // a full disk loses the rest of the recording
            done += static_cast<size_t>(n);
        }
    }

    int fd_;
    uint32_t data_bytes_ = 0;
};

}  // namespace

std::unique_ptr<Output> open_wav(const std::string &path)
{
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) {
        std::fprintf(stderr, "machine: cannot record the speaker to %s: %s\n", path.c_str(),
                     std::strerror(errno));
        return nullptr;
    }
    return std::make_unique<Wav>(fd);
}

}  // namespace speaker
