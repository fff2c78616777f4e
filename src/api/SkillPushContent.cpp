#include "api/SkillPushContent.h"

#include <QDir>
#include <QFile>
#include <QStringDecoder>
#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace pellix {

namespace {

// Closes a descriptor when it goes out of scope.
class Descriptor {
public:
    explicit Descriptor(int fd = -1) : m_fd(fd) {}
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    Descriptor(Descriptor&& other) noexcept : m_fd(std::exchange(other.m_fd, -1)) {}
    Descriptor& operator=(Descriptor&& other) noexcept {
        std::swap(m_fd, other.m_fd);
        return *this;
    }
    ~Descriptor() {
        if (m_fd >= 0) {
            ::close(m_fd);
        }
    }
    int get() const { return m_fd; }
    bool valid() const { return m_fd >= 0; }

private:
    int m_fd;
};

int openRetrying(int dirFd, const QByteArray& name, int flags) {
    int fd;
    do {
        fd = ::openat(dirFd, name.constData(), flags | O_CLOEXEC | O_NOFOLLOW);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

// Up to `limit` bytes, or all of them when `limit` is negative.
std::optional<QByteArray> readAll(int fd, qint64 limit) {
    QByteArray bytes;
    char buffer[65536];
    for (;;) {
        const qint64 wanted = limit < 0 ? qint64(sizeof buffer) : std::min<qint64>(sizeof buffer, limit - bytes.size());
        if (wanted == 0) {
            return bytes;
        }
        const ssize_t n = ::read(fd, buffer, static_cast<size_t>(wanted));
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return std::nullopt;
        }
        if (n == 0) {
            return bytes;
        }
        bytes.append(buffer, n);
    }
}

} // namespace

std::optional<QByteArray> SkillPushContent::readInside(const QString& folder, const QString& relativePath,
                                                       qint64 limit) {
    if (folder.isEmpty() || relativePath.isEmpty() || relativePath.startsWith(QLatin1Char('/'))) {
        return std::nullopt;
    }
    const QStringList steps = relativePath.split(QLatin1Char('/'));
    for (const QString& step : steps) {
        if (step.isEmpty() || step == QLatin1String(".") || step == QLatin1String("..") || step.contains(QChar(0))) {
            return std::nullopt;
        }
    }
    // The skill's folder itself is where discovery found it; only the steps below it must not be links.
    Descriptor folderFd(::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!folderFd.valid()) {
        return std::nullopt;
    }
    Descriptor current = std::move(folderFd);
    for (qsizetype i = 0; i + 1 < steps.size(); ++i) {
        Descriptor next(openRetrying(current.get(), QFile::encodeName(steps[i]), O_RDONLY | O_DIRECTORY));
        if (!next.valid()) {
            return std::nullopt;
        }
        current = std::move(next);
    }
    // Non-blocking, so a FIFO put in place of a file cannot hold the push; it is refused below anyway.
    Descriptor file(openRetrying(current.get(), QFile::encodeName(steps.back()), O_RDONLY | O_NONBLOCK));
    if (!file.valid()) {
        return std::nullopt;
    }
    struct stat status {};
    if (::fstat(file.get(), &status) != 0 || !S_ISREG(status.st_mode)) {
        return std::nullopt;
    }
    const int flags = ::fcntl(file.get(), F_GETFL);
    if (flags >= 0) {
        ::fcntl(file.get(), F_SETFL, flags & ~O_NONBLOCK);
    }
    return readAll(file.get(), limit);
}

std::optional<SkillPushContent> SkillPushContent::read(const LocalSkill& skill) {
    const QString mainFile = QDir(skill.path).relativeFilePath(skill.skillMDPath);
    const std::optional<QByteArray> mainBytes = readInside(skill.path, mainFile);
    if (!mainBytes) {
        return std::nullopt;
    }
    // The text goes up unchanged, a leading byte-order mark included.
    QStringDecoder decoder(QStringDecoder::Utf8,
                           QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
    SkillPushContent result;
    result.content = decoder.decode(*mainBytes);
    if (decoder.hasError()) {
        return std::nullopt;
    }
    for (const SkillLocalFile& file : skill.files) {
        if (const std::optional<QByteArray> bytes = readInside(skill.path, file.path)) {
            result.files.push_back({{QStringLiteral("path"), file.path},
                                    {QStringLiteral("content"), QString::fromLatin1(bytes->toBase64())}});
        }
    }
    return result;
}

} // namespace pellix
