// QTOOLS_SPEAKER=wav:PATH: a 16-bit mono PCM recording of the speaker.
#include "speaker.h"

#include <array>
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

// The canonical 44-byte header of a PCM file, every field at its fixed
// offset. Built in place rather than appended piece by piece, which also
// keeps GCC 12 from a false stringop-overflow report on the growing vector.
using Header = std::array<uint8_t, 44>;

void put_at(Header &h, size_t at, uint32_t value, int bytes)
{
    for (int i = 0; i < bytes; i++) h[at + i] = static_cast<uint8_t>(value >> (8 * i));
}

void tag_at(Header &h, size_t at, const char (&tag)[5])
{
    std::memcpy(h.data() + at, tag, 4);
}

Header header(uint32_t data_bytes)
{
    Header h{};
    tag_at(h, 0, "RIFF");
    put_at(h, 4, 36 + data_bytes, 4);
    tag_at(h, 8, "WAVE");
    tag_at(h, 12, "fmt ");
    put_at(h, 16, 16, 4);
    put_at(h, 20, 1, 2);  // PCM
    put_at(h, 22, 1, 2);  // mono
    put_at(h, 24, kSampleRate, 4);
    put_at(h, 28, kSampleRate * 2, 4);
    put_at(h, 32, 2, 2);
    put_at(h, 34, 16, 2);
    tag_at(h, 36, "data");
    put_at(h, 40, data_bytes, 4);
    return h;
}

class Wav : public Output {
public:
    explicit Wav(int fd) : fd_(fd)
    {
        Header h = header(0);
        write_at(0, h.data(), h.size());
    }
    ~Wav() override { finish(); }

    void samples(const int16_t *data, size_t count) override
    {
        std::vector<uint8_t> bytes;
        bytes.reserve(count * 2);
        for (size_t i = 0; i < count; i++) put_le(bytes, static_cast<uint16_t>(data[i]), 2);
        write_at(sizeof(Header) + data_bytes_, bytes.data(), bytes.size());
        data_bytes_ += static_cast<uint32_t>(bytes.size());
    }

    void finish() override
    {
        if (fd_ < 0) return;
        Header h = header(data_bytes_);
        write_at(0, h.data(), h.size());
        close(fd_);
        fd_ = -1;
    }

private:
    void write_at(off_t offset, const uint8_t *bytes, size_t size)
    {
        size_t done = 0;
        while (done < size) {
            ssize_t n = pwrite(fd_, bytes + done, size - done, offset + done);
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
