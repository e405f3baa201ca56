// An image file or block device, opened and locked once per run, and the
// window of it that one volume may touch.
//
// Every drive on one image shares one Image: flock belongs to the open file,
// so a second open of the same file by this process would wait for itself.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>

namespace fat {

class Image {
public:
    ~Image();
    Image(const Image &) = delete;
    Image &operator=(const Image &) = delete;

    // Opens and locks the image at `path` (see open_image), or hands back the
    // one already open for that file.
    static std::shared_ptr<Image> open(const std::string &path, std::string *why, bool *fatal);

    bool writable() const { return writable_; }
    uint64_t size() const { return size_; }
    const std::string &path() const { return path_; }
    // The logical sector size partition tables count in: the device's own for
    // a block device, 512 for a file.
    uint32_t table_sector() const { return table_sector_; }

    bool read(uint64_t offset, void *buf, size_t n) const;
    bool write(uint64_t offset, const void *buf, size_t n);

    // False once the image file has been found shorter than it was when
    // the run opened it (truncated under the run): from then on nothing is
    // read or written, and its drives answer "not ready". Checked before
    // every write, and here on demand.
    bool intact() const;
    bool gone() const { return gone_; }

    // Makes what was written durable; run once at exit.
    void sync();

private:
    Image() = default;
    std::pair<unsigned long, unsigned long> key_{};
    int fd_ = -1;
    bool writable_ = false;
    bool written_ = false;
    bool device_ = false;
    mutable bool gone_ = false;  // found out by a read as well as by a write
    uint64_t size_ = 0;
    std::string path_;
    uint32_t table_sector_ = 512;
};

// The bytes of one volume inside an image: nothing outside [base, base+size)
// is read or written through it.
class Window {
public:
    Window() = default;
    Window(std::shared_ptr<Image> image, uint64_t base, uint64_t size)
        : image_(std::move(image)), base_(base), size_(size) {}

    uint64_t size() const { return size_; }
    bool writable() const { return image_->writable(); }
    const Image &image() const { return *image_; }
    bool intact() const { return image_->intact(); }
    bool gone() const { return image_->gone(); }
    bool read(uint64_t offset, void *buf, size_t n) const;
    bool write(uint64_t offset, const void *buf, size_t n);

private:
    std::shared_ptr<Image> image_;
    uint64_t base_ = 0;
    uint64_t size_ = 0;
};

}  // namespace fat
