// The terminal bell stands in for a speaker without a sound card: one bell
// for each sound that follows a silence, so a warbling tune rings once.
#include "speaker.h"

#include <fcntl.h>
#include <unistd.h>

namespace speaker {
namespace {

class Bell : public Output {
public:
    explicit Bell(int fd) : fd_(fd) {}
    ~Bell() override { close(fd_); }
    bool takes_samples() const override { return false; }
    void sound_starts(bool after_silence) override
    {
        if (!after_silence) return;
        ssize_t n = write(fd_, "\a", 1);
        (void)n;  // a bell that cannot ring is silence
    }

private:
    int fd_;
};

}  // namespace

std::unique_ptr<Output> open_bell()
{
    int fd = open("/dev/tty", O_WRONLY | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return nullptr;
    return std::make_unique<Bell>(fd);
}

}  // namespace speaker
