#include "image.h"

#include "../../start/machine.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <map>
#include <thread>
#include <utility>

namespace fat {
namespace {

constexpr int kLockWaitSeconds = 60;

struct Registry {
    std::map<std::pair<unsigned long, unsigned long>, std::weak_ptr<Image>> open;
    bool hooked = false;
};

// Kept past the destructors of static objects: drives close their images
// as the program ends.
Registry &registry()
{
    static Registry *r = new Registry;
    return *r;
}

void sync_all()
{
    for (auto &item : registry().open) {
        if (auto image = item.second.lock()) image->sync();
    }
}

// QEMU and other emulators take POSIX or OFD record locks on the images they
// run; such an image is being used as a disk right now and must not change.
bool record_locked(int fd)
{
    struct flock fl {};
    fl.l_type = F_WRLCK;
    fl.l_whence = SEEK_SET;
    fl.l_start = 0;
    fl.l_len = 0;
    if (fcntl(fd, F_OFD_GETLK, &fl) != 0) return false;
    return fl.l_type != F_UNLCK;
}

// Waits for the run holding the image, up to a minute.
bool take_lock(int fd, bool exclusive, const std::string &path)
{
    int op = (exclusive ? LOCK_EX : LOCK_SH) | LOCK_NB;
    if (flock(fd, op) == 0) return true;
    if (errno != EWOULDBLOCK) return true;  // a filesystem without flock: nothing to share it with
    std::fprintf(stderr, "qtools: %s is in use by another run; waiting for it (up to %d s)\n",
                 path.c_str(), kLockWaitSeconds);
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(kLockWaitSeconds);
    while (std::chrono::steady_clock::now() < until) {
        machine::check_break();
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        if (flock(fd, op) == 0) return true;
    }
    return false;
}

}  // namespace

Image::~Image()
{
    sync();
    if (fd_ >= 0) ::close(fd_);
    auto &open = registry().open;
    auto it = open.find(key_);
    if (it != open.end() && it->second.expired()) open.erase(it);
}

std::shared_ptr<Image> Image::open(const std::string &path, std::string *why, bool *fatal)
{
    *fatal = false;
    struct stat st;
    if (stat(path.c_str(), &st) != 0) {
        *why = std::strerror(errno);
        return nullptr;
    }
    bool device = S_ISBLK(st.st_mode);
    if (!device && !S_ISREG(st.st_mode)) {
        *why = "not a file, block device or directory";
        return nullptr;
    }
    std::pair<unsigned long, unsigned long> key(device ? st.st_rdev : st.st_dev, device ? 0 : st.st_ino);
    Registry &reg = registry();
    auto known = reg.open.find(key);
    if (known != reg.open.end()) {
        if (auto found = known->second.lock()) return found;
    }

    // The owner's write bit counts for root too, as it does for host files.
    bool writable = access(path.c_str(), W_OK) == 0 && (st.st_mode & S_IWUSR) != 0;
    // A block device is opened exclusively, which the kernel refuses while
    // it is mounted: two filesystems on one disk would ruin it.
    int excl = device ? O_EXCL : 0;
    int fd = -1;
    if (writable) {
        fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC | excl);
        if (fd < 0 && (errno == EROFS || errno == EACCES || errno == EPERM)) writable = false;
    }
    if (fd < 0 && !writable) fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | excl);
    if (fd < 0) {
        *why = errno == EBUSY ? "in use (mounted?)" : std::strerror(errno);
        return nullptr;
    }
    if (writable && record_locked(fd)) {
        std::fprintf(stderr, "qtools: %s is locked by another program; it is read-only for this run\n",
                     path.c_str());
        ::close(fd);
        writable = false;
        fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | excl);
        if (fd < 0) {
            *why = std::strerror(errno);
            return nullptr;
        }
    }
    if (!take_lock(fd, writable, path)) {
        ::close(fd);
        *why = "still locked by another run after a minute";
        *fatal = true;
        return nullptr;
    }

    std::shared_ptr<Image> image(new Image);
    image->key_ = key;
    image->fd_ = fd;
    image->writable_ = writable;
    image->device_ = device;
    image->path_ = path;
    if (device) {
        uint64_t bytes = 0;
        int sector = 512;
        if (ioctl(fd, BLKGETSIZE64, &bytes) != 0) bytes = 0;
        if (ioctl(fd, BLKSSZGET, &sector) != 0 || sector < 512) sector = 512;
        image->size_ = bytes;
        image->table_sector_ = static_cast<uint32_t>(sector);
    } else {
        image->size_ = static_cast<uint64_t>(st.st_size);
    }
    reg.open[key] = image;
    if (!reg.hooked) {
        reg.hooked = true;
        machine::at_exit(sync_all);
    }
    return image;
}

// A file that is now shorter than when the run opened it was cut under the
// run: what it held past its new end is gone, and a write there would grow
// it back with zeros and stale sectors. Like a floppy taken out of its
// drive, it is not ready from then on. A block device keeps its size.
bool Image::intact() const
{
    if (gone_) return false;
    if (device_) return true;
    // The file's end, at less than half the cost of fstat: every write
    // asks. The descriptor's offset serves nothing else (reads and writes
    // say where).
    off_t end = lseek(fd_, 0, SEEK_END);
    if (end < 0 || static_cast<uint64_t>(end) >= size_) return true;
    gone_ = true;
    std::fprintf(stderr,
                 "qtools: %s was cut short during the run (%llu of %llu bytes left); "
                 "its drives are not ready from now on\n",
                 path_.c_str(), static_cast<unsigned long long>(end),
                 static_cast<unsigned long long>(size_));
    return false;
}

bool Image::read(uint64_t offset, void *buf, size_t n) const
{
    if (gone_ || offset > size_ || n > size_ - offset) return false;
    auto *p = static_cast<char *>(buf);
    while (n > 0) {
        ssize_t got = pread(fd_, p, n, static_cast<off_t>(offset));
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) {
            intact();  // a read that comes up short may mean the image was cut
            return false;
        }
        p += got;
        n -= static_cast<size_t>(got);
        offset += static_cast<uint64_t>(got);
    }
    return true;
}

bool Image::write(uint64_t offset, const void *buf, size_t n)
{
    if (!writable_ || offset > size_ || n > size_ - offset) return false;
    if (!intact()) return false;
    auto *p = static_cast<const char *>(buf);
    written_ = true;
    while (n > 0) {
        ssize_t put = pwrite(fd_, p, n, static_cast<off_t>(offset));
        if (put < 0 && errno == EINTR) continue;
        if (put <= 0) return false;
        p += put;
        n -= static_cast<size_t>(put);
        offset += static_cast<uint64_t>(put);
    }
    return true;
}

void Image::sync()
{
    if (written_ && fd_ >= 0) fsync(fd_);
    written_ = false;
}

bool Window::read(uint64_t offset, void *buf, size_t n) const
{
    if (offset > size_ || n > size_ - offset) return false;
    return image_->read(base_ + offset, buf, n);
}

bool Window::write(uint64_t offset, const void *buf, size_t n)
{
    if (offset > size_ || n > size_ - offset) return false;
    return image_->write(base_ + offset, buf, n);
}

}  // namespace fat
