#include "playlist/Playlist.h"

#include "platform/Failure.h"

#include <QCoreApplication>
#include <QIcon>
#include <QPixmap>

namespace playlist {

namespace {

// The roles that show a status; a change of status changes all of them.
const QList<int> kStatusRoles{Qt::DecorationRole, Qt::ToolTipRole, Qt::AccessibleDescriptionRole,
                              players::kPlayerStatusRole};

QIcon stateIcon(const char *name)
{
    // The @2x picture beside each is found by QIcon for dense screens.
    return QIcon(QStringLiteral(":/states/%1.png").arg(QLatin1String(name)));
}

QIcon iconFor(const players::PlayerStatus &status)
{
    using players::PlayState;
    static const QIcon waiting = stateIcon("waiting"), playing = stateIcon("playing"),
                       looping = stateIcon("looping"), finished = stateIcon("finished"),
                       stopped = stateIcon("stopped"), silent = stateIcon("silent");
    if (status.silence != players::Silence::None)
        return silent;
    switch (status.state) {
    case PlayState::Waiting: return waiting;
    case PlayState::Playing: return playing;
    case PlayState::Looping: return looping;
    case PlayState::Finished: return finished;
    case PlayState::Stopped: return stopped;
    case PlayState::None: break;
    }
    return {};
}

// Holds the icon's place on entries without a state, so that every path in
// the list starts at the same x while states are shown.
QIcon blankIcon()
{
    static const QIcon blank = [] {
        QIcon icon;
        for (int side : {12, 24}) {
            QPixmap pixmap(side, side);
            pixmap.fill(Qt::transparent);
            icon.addPixmap(pixmap);
        }
        return icon;
    }();
    return blank;
}

} // namespace

void Playlist::append(const QString &path)
{
    const int row = count();
    beginInsertRows({}, row, row);
    entries_.append(path);
    statuses_.emplace_back();
    endInsertRows();
}

void Playlist::appendMany(const QStringList &paths)
{
    if (paths.isEmpty())
        return;
    const int row = count();
    beginInsertRows({}, row, row + static_cast<int>(paths.size()) - 1);
    entries_.append(paths);
    statuses_.resize(entries_.size());
    endInsertRows();
}

QString Playlist::item(int position) const
{
    if (position < 1 || position > count())
        throw platform::Failure(QCoreApplication::translate("platform::Failure", "Index out of bounds"));
    return entries_.at(position - 1);
}

void Playlist::remove(int position)
{
    if (position < 1 || position > count())
        throw platform::Failure(QCoreApplication::translate("platform::Failure", "Index out of bounds"));
    beginRemoveRows({}, position - 1, position - 1);
    entries_.removeAt(position - 1);
    const bool wasShown = statuses_[position - 1].shown();
    statuses_.erase(statuses_.begin() + (position - 1));
    endRemoveRows();
    if (wasShown)
        setShownCount(shown_ - 1);
}

void Playlist::clear()
{
    if (entries_.isEmpty())
        return;
    beginResetModel();
    entries_.clear();
    statuses_.clear();
    shown_ = 0;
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
    const players::PlayerStatus &status = statuses_[index.row()];
    switch (role) {
    case Qt::DisplayRole:
    case Qt::AccessibleTextRole: return entries_.at(index.row());
    case Qt::DecorationRole:
        if (status.shown())
            return iconFor(status);
        return shown_ > 0 ? QVariant(blankIcon()) : QVariant();
    case Qt::ToolTipRole:
    case Qt::AccessibleDescriptionRole:
        // Without a state the list's own tooltip shows.
        if (status.shown())
            return players::describe(status);
        return {};
    case players::kPlayerStatusRole: return QVariant::fromValue(status);
    default: return {};
    }
}

bool Playlist::setData(const QModelIndex &index, const QVariant &value, int role)
{
    if (role != players::kPlayerStatusRole || !index.isValid() || index.row() >= count() ||
        !value.canConvert<players::PlayerStatus>())
        return false;
    const auto status = value.value<players::PlayerStatus>();
    players::PlayerStatus &stored = statuses_[index.row()];
    if (stored == status)
        return true;
    const int shown = shown_ + (status.shown() ? 1 : 0) - (stored.shown() ? 1 : 0);
    stored = status;
    // One row at a time: the view repaints that row only.
    emit dataChanged(index, index, kStatusRoles);
    setShownCount(shown);
    return true;
}

void Playlist::setShownCount(int shown)
{
    const bool before = shown_ > 0;
    shown_ = shown;
    // The first state to show, or the last to go: every row gains or loses
    // the icon's place.
    if (before != (shown_ > 0) && count() > 0)
        emit dataChanged(index(0), index(count() - 1), {Qt::DecorationRole});
}

QVariant Playlist::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation == Qt::Horizontal && section == 0 && role == Qt::DisplayRole)
        return header_;
    return {};
}

} // namespace playlist
