/*
 * Checks with lstat or fstat that a path is a regular file with one link, reads such a file, and
 * turns file name bytes into text and back. The QString forms encode the path and call the
 * QByteArray forms, so one set of checks serves both. unescapedName() runs its result through
 * escapedName() again and compares, so a change to what one escapes also changes what the other
 * accepts.
 */
#include "confinedpath.h"

#include "folderconfinement.h"
#include "fullio.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace ConfinedPath {

bool isSingleLinkFile(const QString &path)
{
    return isSingleLinkFile(QFile::encodeName(path));
}

bool isSingleLinkFile(const QByteArray &nativePath)
{
    struct stat info{};
    return ::lstat(nativePath.constData(), &info) == 0 && S_ISREG(info.st_mode) && info.st_nlink == 1;
}

std::optional<QByteArray> readSingleLinkFile(const QString &path)
{
    return readSingleLinkFile(QFile::encodeName(path));
}

std::optional<QByteArray> readSingleLinkFile(const QByteArray &nativePath)
{
    // O_NOFOLLOW fails the open when the last part of the path is a link. O_NONBLOCK lets opening
    // a pipe without a writer return at once, so that the fstat below can turn it down.
    const int fd = ::open(nativePath.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0)
        return std::nullopt;
    struct stat info{};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_nlink != 1) {
        ::close(fd);
        return std::nullopt;
    }
    QByteArray bytes;
    const bool read = FullIo::readToEnd(fd, bytes, SIZE_MAX);
    ::close(fd);
    if (!read)
        return std::nullopt;
    return bytes;
}

namespace {

/// The length of the valid UTF-8 sequence at `at` (1 to 4), or 0 when none starts there
/// (overlong forms, surrogates and code points above U+10FFFF are not valid).
int utf8SequenceLength(const QByteArray &bytes, qsizetype at)
{
    // Past the end this gives 0, below both default and special lower bounds, so a sequence cut
    // short by the end of the name is invalid without a length test.
    const auto byte = [&](qsizetype i) { return i < bytes.size() ? uchar(bytes.at(i)) : 0u; };
    const uint lead = byte(at);
    const auto follows = [&](qsizetype i, uint low = 0x80, uint high = 0xBF) { return byte(i) >= low && byte(i) <= high; };
    if (lead < 0x80)
        return 1;
    if (lead >= 0xC2 && lead <= 0xDF)
        return follows(at + 1) ? 2 : 0;
    if (lead >= 0xE0 && lead <= 0xEF) {
        // After E0 a second byte under A0 would be overlong, and after ED one above 9F a
        // surrogate: E2 82 AC gives 3, ED A0 80 gives 0.
        const uint low = lead == 0xE0 ? 0xA0 : 0x80, high = lead == 0xED ? 0x9F : 0xBF;
        return follows(at + 1, low, high) && follows(at + 2) ? 3 : 0;
    }
    if (lead >= 0xF0 && lead <= 0xF4) {
        const uint low = lead == 0xF0 ? 0x90 : 0x80, high = lead == 0xF4 ? 0x8F : 0xBF;
        return follows(at + 1, low, high) && follows(at + 2) && follows(at + 3) ? 4 : 0;
    }
    return 0;
}

int hexDigit(QChar c)
{
    if (c >= u'0' && c <= u'9')
        return c.unicode() - u'0';
    if (c >= u'A' && c <= u'F')
        return c.unicode() - u'A' + 10;
    return -1;
}

} // namespace

QString escapedName(const QByteArray &name)
{
    QByteArray text;
    text.reserve(name.size());
    for (qsizetype i = 0; i < name.size();) {
        const int length = utf8SequenceLength(name, i);
        if (length == 0 || name.at(i) == '%') {
            // The scan resumes at the very next byte, so good text after a broken byte survives:
            // 61 FF 25 62 becomes "a%FF%25b".
            text += '%' + QByteArray::number(uchar(name.at(i)), 16).toUpper().rightJustified(2, '0');
            ++i;
        } else {
            text += name.mid(i, length);
            i += length;
        }
    }
    return QString::fromUtf8(text);
}

std::optional<QByteArray> unescapedName(const QString &text)
{
    QByteArray name;
    for (qsizetype i = 0; i < text.size();) {
        if (text.at(i) != u'%') {
            const qsizetype next = text.indexOf(u'%', i);
            const qsizetype end = next < 0 ? text.size() : next;
            name += QStringView(text).mid(i, end - i).toUtf8();
            i = end;
            continue;
        }
        // Both digits must exist: "%4" has size 2, so 0 + 2 >= 2 refuses it. "%41" decodes to "A",
        // which the comparison at the end refuses.
        if (i + 2 >= text.size())
            return std::nullopt;
        const int high = hexDigit(text.at(i + 1)), low = hexDigit(text.at(i + 2));
        if (high < 0 || low < 0)
            return std::nullopt;
        name += char(high * 16 + low);
        i += 3;
    }
    // Only the one text of each name: an escape of a byte that needs none would be a second way
    // to say "/", "." or an existing name.
    if (name.isEmpty() || name == "." || name == ".." || name.contains('/') || name.contains('\0')
        || escapedName(name) != text)
        return std::nullopt;
    return name;
}

bool hasFolderPrefix(const QString &path, const QString &prefix)
{
    return FolderConfinement::hasFolderPrefix(path, prefix);
}

bool isInside(const QString &path, const QStringList &folders)
{
    return FolderConfinement::isInside(path, folders);
}

} // namespace ConfinedPath
