#include "playlist/Playlist.h"

#include "platform/Failure.h"

namespace playlist {

void Playlist::append(const QString &path)
{
    const int row = count();
    beginInsertRows({}, row, row);
    entries_.append(path);
    endInsertRows();
}

void Playlist::appendMany(const QStringList &paths)
{
    if (paths.isEmpty())
        return;
    const int row = count();
    beginInsertRows({}, row, row + static_cast<int>(paths.size()) - 1);
    entries_.append(paths);
    endInsertRows();
}

QString Playlist::item(int position) const
{
    if (position < 1 || position > count())
        throw platform::Failure(QStringLiteral("Index out of bounds"));
    return entries_.at(position - 1);
}

void Playlist::remove(int position)
{
    if (position < 1 || position > count())
        throw platform::Failure(QStringLiteral("Index out of bounds"));
    beginRemoveRows({}, position - 1, position - 1);
    entries_.removeAt(position - 1);
    endRemoveRows();
}

void Playlist::clear()
{
    if (entries_.isEmpty())
        return;
    beginResetModel();
    entries_.clear();
    endResetModel();
}

void Playlist::setColumnHeader(const QString &text)
{
    header_ = text;
    emit headerDataChanged(Qt::Horizontal, 0, 0);
}

int Playlist::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : count();
}

QVariant Playlist::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= count())
        return {};
    if (role == Qt::DisplayRole || role == Qt::AccessibleTextRole)
        return entries_.at(index.row());
    return {};
}

QVariant Playlist::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation == Qt::Horizontal && section == 0 && role == Qt::DisplayRole)
        return header_;
    return {};
}

} // namespace playlist
