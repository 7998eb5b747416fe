#include "checked_file_proxy.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace halvex::cli {

CheckedFileProxy::CheckedFileProxy(const std::string& name, int fd)
    : IOProxy(name, Write), fd_(fd) {}

void CheckedFileProxy::Fail(const std::string& what) {
    if (failure_.empty()) failure_ = what;
}

bool CheckedFileProxy::seek(int64_t offset) {
    if (offset < 0) {
        Fail("a writer asked to seek before the start of the file");
        return false;
    }
    m_pos = offset;
    return true;
}

size_t CheckedFileProxy::read(void* buf, size_t size) {
    const size_t got = pread(buf, size, m_pos);
    m_pos += static_cast<int64_t>(got);
    return got;
}

size_t CheckedFileProxy::write(const void* buf, size_t size) {
    const size_t put = pwrite(buf, size, m_pos);
    m_pos += static_cast<int64_t>(put);
    return put;
}

size_t CheckedFileProxy::pread(void* buf, size_t size, int64_t offset) {
    auto* out = static_cast<char*>(buf);
    size_t done = 0;
    while (done < size) {
        const ssize_t got = ::pread(fd_, out + done, size - done,
                                    static_cast<off_t>(offset) + static_cast<off_t>(done));
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;
        done += static_cast<size_t>(got);
    }
    return done;
}

size_t CheckedFileProxy::pwrite(const void* buf, size_t size, int64_t offset) {
    if (!failure_.empty()) return 0;  // nothing after the first failure: the file is lost anyway
    const auto* in = static_cast<const char*>(buf);
    size_t done = 0;
    while (done < size) {
        const ssize_t put = ::pwrite(fd_, in + done, size - done,
                                     static_cast<off_t>(offset) + static_cast<off_t>(done));
        if (put < 0 && errno == EINTR) continue;
        if (put <= 0) {
            Fail(put < 0 ? std::strerror(errno) : "the file system took no more bytes");
            break;
        }
        done += static_cast<size_t>(put);
    }
    if (offset + static_cast<int64_t>(done) > end_) end_ = offset + static_cast<int64_t>(done);
    return done;
}

}  // namespace halvex::cli
