// The file an image writer writes through: every write and seek goes to an open file
// descriptor and is checked, so that a short write, a full disk or an I/O error is known even
// to writers that do not look at what their writes returned.
#pragma once

#include <OpenImageIO/filesystem.h>

#include <string>

namespace halvex::cli {

class CheckedFileProxy final : public OIIO::Filesystem::IOProxy {
public:
    CheckedFileProxy(const std::string& name, int fd);

    const char* proxytype() const override { return "halvex-checked"; }
    void close() override { m_mode = Closed; }
    bool seek(int64_t offset) override;
    size_t read(void* buf, size_t size) override;
    size_t write(const void* buf, size_t size) override;
    size_t pread(void* buf, size_t size, int64_t offset) override;
    size_t pwrite(const void* buf, size_t size, int64_t offset) override;
    size_t size() const override { return static_cast<size_t>(end_); }
    void flush() const override {}

    // The first failure, as the system put it; empty while every write went through.
    const std::string& failure() const { return failure_; }

private:
    void Fail(const std::string& what);

    int fd_;
    int64_t end_ = 0;
    std::string failure_;
};

}  // namespace halvex::cli
