#include "ziparchive.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QStringList>

#include <archive.h>
#include <archive_entry.h>

#include <cerrno>
#include <memory>

#include <sys/stat.h>
#include <unistd.h>

namespace ZipArchive {
namespace {

struct ReadCloser
{
    void operator()(archive *a) const { archive_read_free(a); }
};
struct WriteCloser
{
    void operator()(archive *a) const { archive_write_free(a); }
};
struct EntryFree
{
    void operator()(archive_entry *e) const { archive_entry_free(e); }
};
using Reader = std::unique_ptr<archive, ReadCloser>;
using Writer = std::unique_ptr<archive, WriteCloser>;
using Entry = std::unique_ptr<archive_entry, EntryFree>;

Failure failureOf(archive *a, const QString &context)
{
    const char *text = a ? archive_error_string(a) : nullptr;
    const int code = a ? archive_errno(a) : 0;
    return Failure{context + QStringLiteral(": ") + (text ? QString::fromLocal8Bit(text) : QStringLiteral("failed")),
                   code ? code : EIO};
}

// `relative` below `base`, or empty when it is `base` itself.
QString relativeName(const QString &base, const QString &path)
{
    if (path == base)
        return {};
    return base == QLatin1String("/") ? path.mid(1) : path.mid(base.size() + 1);
}

/// What an archive has unpacked so far, against its limits.
class UnpackBudget
{
public:
    UnpackBudget(const UnpackLimits &limits, qint64 archiveBytes) : m_limits(limits), m_archiveBytes(archiveBytes) {}

    /// Counts `n` more bytes; false once the total passes a limit.
    bool take(qint64 n)
    {
        m_total += n;
        if (m_total > m_limits.maxTotalBytes)
            return false;
        return m_total <= m_limits.ratioFloor || m_total / qMax<qint64>(m_archiveBytes, 1) < m_limits.maxRatio;
    }

    Failure exceeded() const
    {
        return Failure{QStringLiteral("the archive unpacks to more than is allowed (%1 bytes from %2)")
                           .arg(m_total).arg(m_archiveBytes),
                       E2BIG};
    }

private:
    const UnpackLimits m_limits;
    const qint64 m_archiveBytes;
    qint64 m_total = 0;
};

enum class CopyEnd { Done, Failed, OverBudget };

/// Copies an entry's data to `to`, or only counts it without a writer.
CopyEnd copyData(archive *from, archive *to, UnpackBudget *budget = nullptr)
{
    char buffer[65536];
    for (;;) {
        const la_ssize_t n = archive_read_data(from, buffer, sizeof buffer);
        if (n == 0)
            return CopyEnd::Done;
        if (n < 0)
            return CopyEnd::Failed;
        if (budget && !budget->take(n))
            return CopyEnd::OverBudget;
        if (to && archive_write_data(to, buffer, size_t(n)) != n)
            return CopyEnd::Failed;
    }
}

QString entryName(archive_entry *entry)
{
    if (const char *utf8 = archive_entry_pathname_utf8(entry))
        return QString::fromUtf8(utf8);
    if (const char *native = archive_entry_pathname(entry))
        return QFile::decodeName(native);
    return {};
}

// The components of an archive name, "." removed; nothing when the name is unsafe.
std::optional<QStringList> safeComponents(const QString &name)
{
    if (name.isEmpty() || name.startsWith(u'/') || name.contains(QChar(0)))
        return std::nullopt;
    QStringList parts;
    for (const QString &part : name.split(u'/', Qt::SkipEmptyParts)) {
        if (part == QLatin1String(".."))
            return std::nullopt;
        if (part != QLatin1String("."))
            parts << part;
    }
    return parts;
}

// Whether a link at `linkParts` pointing to `target` stays inside the folder.
bool linkStaysInside(const QStringList &linkParts, const QString &target)
{
    if (target.isEmpty() || target.startsWith(u'/'))
        return false;
    QStringList position = linkParts.mid(0, linkParts.size() - 1);
    for (const QString &part : target.split(u'/', Qt::SkipEmptyParts)) {
        if (part == QLatin1String("."))
            continue;
        if (part == QLatin1String("..")) {
            if (position.isEmpty())
                return false;
            position.removeLast();
        } else {
            position << part;
        }
    }
    return true;
}

bool isResourceForkSidecar(const QStringList &parts)
{
    return !parts.isEmpty() && parts.first() == QLatin1String("__MACOSX");
}

Result<Reader> openZip(const QString &path)
{
    Reader reader(archive_read_new());
    archive_read_support_format_zip(reader.get());
    if (archive_read_open_filename(reader.get(), QFile::encodeName(path).constData(), 65536) != ARCHIVE_OK)
        return failureOf(reader.get(), QStringLiteral("cannot open the archive"));
    return reader;
}

// First pass: the whole archive is looked at, and its files' data counted, before anything is
// written.
Result<void> checkEntries(const QString &path, UnpackBudget budget)
{
    auto reader = openZip(path);
    if (!reader)
        return reader.failure();
    QSet<QString> links;
    archive_entry *entry = nullptr;
    for (;;) {
        const int status = archive_read_next_header(reader->get(), &entry);
        if (status == ARCHIVE_EOF)
            return {};
        if (status < ARCHIVE_WARN)
            return failureOf(reader->get(), QStringLiteral("damaged archive"));
        const QString name = entryName(entry);
        const auto parts = safeComponents(name);
        if (!parts)
            return Failure{QStringLiteral("unsafe entry name: ") + name, EPERM};
        if (parts->isEmpty() || isResourceForkSidecar(*parts))
            continue;
        for (qsizetype i = 1; i < parts->size(); ++i) {
            if (links.contains(parts->mid(0, i).join(u'/')))
                return Failure{QStringLiteral("entry inside a link of the archive: ") + name, EPERM};
        }
        switch (archive_entry_filetype(entry)) {
        case AE_IFREG:
        case AE_IFDIR:
            break;
        case AE_IFLNK: {
            const char *target = archive_entry_symlink_utf8(entry);
            if (!target)
                target = archive_entry_symlink(entry);
            if (!target || !linkStaysInside(*parts, QString::fromUtf8(target)))
                return Failure{QStringLiteral("link leading outside: ") + name, EPERM};
            links.insert(parts->join(u'/'));
            break;
        }
        default:
            return Failure{QStringLiteral("not a file, folder or link: ") + name, EPERM};
        }
        if (const char *hardlink = archive_entry_hardlink(entry)) {
            const auto target = safeComponents(QString::fromUtf8(hardlink));
            if (!target || target->isEmpty())
                return Failure{QStringLiteral("hard link leading outside: ") + name, EPERM};
        }
        if (archive_entry_filetype(entry) == AE_IFREG) {
            const CopyEnd counted = copyData(reader->get(), nullptr, &budget);
            if (counted == CopyEnd::OverBudget)
                return budget.exceeded();
            if (counted == CopyEnd::Failed)
                return failureOf(reader->get(), QStringLiteral("damaged archive"));
        } else if (archive_read_data_skip(reader->get()) != ARCHIVE_OK) {
            return failureOf(reader->get(), QStringLiteral("damaged archive"));
        }
    }
}

} // namespace

Result<void> create(const QString &source, const QString &destination, bool keepParent)
{
    const QString from = QDir::cleanPath(QFileInfo(source).absoluteFilePath());
    const QString to = QDir::cleanPath(QFileInfo(destination).absoluteFilePath());
    struct stat info{};
    if (::lstat(QFile::encodeName(from).constData(), &info) != 0)
        return Failure{QStringLiteral("no such item: ") + source, errno};
    const QString base = keepParent || !S_ISDIR(info.st_mode) ? QFileInfo(from).path() : from;
    const QString partial = to + QStringLiteral(".partial-") + QString::number(::getpid());

    Writer writer(archive_write_new());
    archive_write_set_format_zip(writer.get());
    archive_write_set_format_option(writer.get(), "zip", "hdrcharset", "UTF-8");
    if (archive_write_open_filename(writer.get(), QFile::encodeName(partial).constData()) != ARCHIVE_OK)
        return failureOf(writer.get(), QStringLiteral("cannot write the archive"));
    auto abandon = [&](Failure failure) {
        writer.reset();
        QFile::remove(partial);
        return failure;
    };

    Reader disk(archive_read_disk_new());
    archive_read_disk_set_symlink_physical(disk.get());
    archive_read_disk_set_standard_lookup(disk.get());
    if (archive_read_disk_open(disk.get(), QFile::encodeName(from).constData()) != ARCHIVE_OK)
        return abandon(failureOf(disk.get(), QStringLiteral("cannot read ") + source));
    for (;;) {
        Entry entry(archive_entry_new());
        const int status = archive_read_next_header2(disk.get(), entry.get());
        if (status == ARCHIVE_EOF)
            break;
        if (status < ARCHIVE_WARN)
            return abandon(failureOf(disk.get(), QStringLiteral("cannot read ") + source));
        archive_read_disk_descend(disk.get());
        const QString path = QDir::cleanPath(QFile::decodeName(archive_entry_sourcepath(entry.get())));
        if (path == to || path == partial)
            continue;   // an archive made inside the folder it archives
        const QString name = relativeName(base, path);
        const auto type = archive_entry_filetype(entry.get());
        if (name.isEmpty() || (type != AE_IFREG && type != AE_IFDIR && type != AE_IFLNK))
            continue;
        // A second name of a file could be one made for an outside file the archive's reader
        // should never see: the whole archive is refused rather than made without it.
        if (type == AE_IFREG && archive_entry_nlink(entry.get()) > 1)
            return abandon(Failure{QStringLiteral("a file with more than one link: ") + name, EPERM});
        archive_entry_update_pathname_utf8(entry.get(), name.toUtf8().constData());
        if (archive_write_header(writer.get(), entry.get()) < ARCHIVE_WARN)
            return abandon(failureOf(writer.get(), QStringLiteral("cannot add ") + name));
        if (type == AE_IFREG && archive_entry_size(entry.get()) > 0 && copyData(disk.get(), writer.get()) != CopyEnd::Done)
            return abandon(failureOf(disk.get(), QStringLiteral("cannot add ") + name));
    }
    disk.reset();
    if (archive_write_close(writer.get()) != ARCHIVE_OK)
        return abandon(failureOf(writer.get(), QStringLiteral("cannot finish the archive")));
    writer.reset();
    if (::rename(QFile::encodeName(partial).constData(), QFile::encodeName(to).constData()) != 0) {
        const int error = errno;
        QFile::remove(partial);
        return Failure{QStringLiteral("cannot write ") + destination, error};
    }
    return {};
}

Result<void> extract(const QString &archivePath, const QString &destinationFolder, const UnpackLimits &limits)
{
    const UnpackBudget budget(limits, QFileInfo(archivePath).size());
    if (auto checked = checkEntries(archivePath, budget); !checked)
        return checked;
    if (!QDir().mkpath(destinationFolder))
        return Failure{QStringLiteral("cannot create ") + destinationFolder, errno ? errno : EACCES};
    // Links above the folder are the owner's business; only those inside are guarded against.
    const QString root = QFileInfo(destinationFolder).canonicalFilePath();
    if (root.isEmpty())
        return Failure{QStringLiteral("cannot create ") + destinationFolder, ENOENT};

    auto reader = openZip(archivePath);
    if (!reader)
        return reader.failure();
    Writer disk(archive_write_disk_new());
    archive_write_disk_set_options(disk.get(), ARCHIVE_EXTRACT_TIME | ARCHIVE_EXTRACT_SECURE_SYMLINKS
                                                   | ARCHIVE_EXTRACT_SECURE_NODOTDOT | ARCHIVE_EXTRACT_SAFE_WRITES);
    archive_write_disk_set_standard_lookup(disk.get());
    UnpackBudget writing = budget;
    archive_entry *entry = nullptr;
    for (;;) {
        const int status = archive_read_next_header(reader->get(), &entry);
        if (status == ARCHIVE_EOF)
            break;
        if (status < ARCHIVE_WARN)
            return failureOf(reader->get(), QStringLiteral("damaged archive"));
        const auto parts = safeComponents(entryName(entry));
        if (!parts)   // changed since the check: refuse
            return Failure{QStringLiteral("unsafe entry name"), EPERM};
        if (parts->isEmpty() || isResourceForkSidecar(*parts))
            continue;
        archive_entry_update_pathname_utf8(entry, (root + u'/' + parts->join(u'/')).toUtf8().constData());
        if (const char *hardlink = archive_entry_hardlink(entry)) {
            const auto target = safeComponents(QString::fromUtf8(hardlink));
            if (!target || target->isEmpty())
                return Failure{QStringLiteral("hard link leading outside"), EPERM};
            archive_entry_update_hardlink_utf8(entry, (root + u'/' + target->join(u'/')).toUtf8().constData());
        }
        archive_entry_set_uid(entry, ::geteuid());
        archive_entry_set_gid(entry, ::getegid());
        if (archive_write_header(disk.get(), entry) < ARCHIVE_WARN)
            return failureOf(disk.get(), QStringLiteral("cannot write ") + entryName(entry));
        // Streamed entries may carry no size in their header: regular files are always read, and
        // counted again in case the file changed since the check.
        if (archive_entry_filetype(entry) == AE_IFREG) {
            const CopyEnd copied = copyData(reader->get(), disk.get(), &writing);
            if (copied == CopyEnd::OverBudget)
                return writing.exceeded();
            if (copied == CopyEnd::Failed)
                return failureOf(disk.get(), QStringLiteral("cannot write ") + entryName(entry));
        }
        if (archive_write_finish_entry(disk.get()) < ARCHIVE_WARN)
            return failureOf(disk.get(), QStringLiteral("cannot write ") + entryName(entry));
    }
    if (archive_write_close(disk.get()) != ARCHIVE_OK)
        return failureOf(disk.get(), QStringLiteral("cannot finish writing"));
    return {};
}

} // namespace ZipArchive
