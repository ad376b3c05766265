#include "platform/FileSystemOs.h"

#include "platform/Failure.h"

#include <QDir>

#include <string>
#include <windows.h>

namespace platform {

namespace {

bool isDotOrDotDot(const wchar_t *name)
{
    return name[0] == L'.' && (name[1] == L'\0' || (name[1] == L'.' && name[2] == L'\0'));
}

// The path as the wide calls take it. A long one gets the "\\?\" form, which
// the system takes as it is: it is made whole and single-separated first
// (folder imports from a drive root carry "C:\\" on purpose).
std::wstring systemPath(const QString &path)
{
    std::wstring native = QDir::toNativeSeparators(path).toStdWString();
    if (native.size() < MAX_PATH - 12 || native.rfind(L"\\\\?\\", 0) == 0)
        return native;
    const DWORD size = GetFullPathNameW(native.c_str(), 0, nullptr, nullptr);
    if (size == 0)
        return native;
    std::wstring full(size, L'\0');
    const DWORD written = GetFullPathNameW(native.c_str(), size, full.data(), nullptr);
    if (written == 0 || written >= size)
        return native;
    full.resize(written);
    if (full.rfind(L"\\\\", 0) == 0)
        return L"\\\\?\\UNC\\" + full.substr(2);
    return L"\\\\?\\" + full;
}

QString systemMessage(DWORD error)
{
    wchar_t *text = nullptr;
    const DWORD n = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                       FORMAT_MESSAGE_IGNORE_INSERTS,
                                   nullptr, error, 0, reinterpret_cast<wchar_t *>(&text), 0, nullptr);
    QString message = n ? QString::fromWCharArray(text, int(n)).trimmed() : QString::number(error);
    LocalFree(text);
    return message;
}

} // namespace

namespace os {

bool isSeparator(QChar c)
{
    return c == QLatin1Char('\\') || c == QLatin1Char('/');
}

void readFolder(const QString &folder, bool &found, std::vector<ListedEntry> &entries)
{
    found = true;
    std::wstring pattern = systemPath(folder);
    if (pattern.empty() || (pattern.back() != L'\\' && pattern.back() != L'/'))
        pattern += L'\\';
    pattern += L'*';
    WIN32_FIND_DATAW data;
    HANDLE find = FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &data, FindExSearchNameMatch, nullptr,
                                   FIND_FIRST_EX_LARGE_FETCH);
    if (find == INVALID_HANDLE_VALUE) {
        const DWORD error = GetLastError();
        switch (error) {
        case ERROR_FILE_NOT_FOUND: // a drive root with nothing on it (roots have no "." and "..")
        case ERROR_NO_MORE_FILES:
            return;
        case ERROR_PATH_NOT_FOUND:
        case ERROR_DIRECTORY:
        case ERROR_INVALID_NAME:
        case ERROR_BAD_NETPATH:
        case ERROR_BAD_NET_NAME:
        case ERROR_NOT_READY: // a drive without a medium
            found = false;
            return;
        default:
            throw Failure(failureText(folder, systemMessage(error)));
        }
    }
    do {
        const DWORD a = data.dwFileAttributes;
        const EntryKind kind = (a & FILE_ATTRIBUTE_DIRECTORY) ? EntryKind::Folder : EntryKind::File;
        // System entries are listed as the hidden ones are. As on every
        // system here, a name starting with "." counts as hidden.
        const bool hidden = (a & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM)) != 0 ||
                            (data.cFileName[0] == L'.' && !isDotOrDotDot(data.cFileName));
        entries.push_back({QString::fromWCharArray(data.cFileName), kind, hidden});
    } while (FindNextFileW(find, &data));
    const DWORD error = GetLastError();
    FindClose(find);
    if (error != ERROR_NO_MORE_FILES)
        throw Failure(failureText(folder, systemMessage(error)));
}

std::optional<EntryKind> pathKind(const QString &path)
{
    const DWORD a = GetFileAttributesW(systemPath(path).c_str());
    if (a == INVALID_FILE_ATTRIBUTES)
        return std::nullopt;
    return (a & FILE_ATTRIBUTE_DIRECTORY) ? EntryKind::Folder : EntryKind::File;
}

} // namespace os

QString realFolderKey(const QString &path)
{
    // The volume and file index name the folder itself, whatever junctions,
    // links or drive letters lead to it.
    const HANDLE h = CreateFileW(systemPath(path).c_str(), FILE_READ_ATTRIBUTES,
                                 FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                 FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return QString();
    BY_HANDLE_FILE_INFORMATION info;
    const bool ok = GetFileInformationByHandle(h, &info);
    CloseHandle(h);
    if (!ok)
        return QString();
    return QString::number(info.dwVolumeSerialNumber) + QLatin1Char(':') +
           QString::number((quint64(info.nFileIndexHigh) << 32) | info.nFileIndexLow);
}

bool unrepresentableName(const QString &name)
{
    // "?" cannot be part of a Windows name; where one shows, a character
    // was lost on the way and the name cannot be asked for again.
    return name.contains(QLatin1Char('?'));
}

} // namespace platform
