/*
 * Implements the playlist model over three parallel stores: a path, a PlayerStatus and a Level for
 * each row. Every insert, removal and clear keeps the three stores the same length. Two counters
 * summarize them: shown_ counts rows whose icon shows (a visible status or a mute), and solos_
 * counts solo rows. Each setter compares a row's state before and after a change and adjusts the
 * counters to match. data() derives the icon, the tooltip and the screen-reader description from
 * the status and level, and it asks the position source only when a description is read.
 */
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

// True for the three roles that setData hands on to setLevelData.
bool isLevelRole(int role)
{
    return role == players::kLevelRole || role == players::kMutedRole || role == players::kSoloRole;
}

// Loads a state picture from the resources by name: "playing" gives :/states/playing.png.
QIcon stateIcon(const char *name)
{
    // The @2x picture beside each is found by QIcon for dense screens.
    return QIcon(QStringLiteral(":/states/%1.png").arg(QLatin1String(name)));
}

// Picks the icon in order of precedence: any silence reason first, then the user's mute, then the
// play state. A None state with neither of the others gives a null icon.
QIcon iconFor(const players::PlayerStatus &status, bool mutedByUser)
{
    using players::PlayState;
    // Built once, on the first call, and shared by all rows.
    static const QIcon waiting = stateIcon("waiting"), playing = stateIcon("playing"),
                       looping = stateIcon("looping"), finished = stateIcon("finished"),
                       stopped = stateIcon("stopped"), silent = stateIcon("silent"), muted = stateIcon("muted");
    // A file that cannot sound says so first; muted is the user's own choice.
    if (status.silence != players::Silence::None)
        return silent;
    if (mutedByUser)
        return muted;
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
    // Two transparent sizes, 12 and 24 pixels, so the blank takes the same room as a real state
    // icon at either density.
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

// A new row gets a default status, which does not show, and a default level, which is not muted or
// solo. Neither counter changes.
void Playlist::append(const QString &path)
{
    const int row = count();
    beginInsertRows({}, row, row);
    entries_.append(path);
    statuses_.emplace_back();
    levels_.emplace_back();
    endInsertRows();
}

void Playlist::appendMany(const QStringList &paths)
{
    if (paths.isEmpty())
        return;
    const int row = count();
    // One notification covers all the paths: with 3 rows and 2 new paths, rows 3 to 4 are
    // announced.
    beginInsertRows({}, row, row + static_cast<int>(paths.size()) - 1);
    entries_.append(paths);
    // resize fills the new rows with defaults, which leave shown_ and solos_ unchanged.
    statuses_.resize(entries_.size());
    levels_.resize(entries_.size());
    endInsertRows();
}

QString Playlist::item(int position) const
{
    // Valid positions are 1 to count(); row = position - 1.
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
    // Read before the status and level are erased, while that row still holds the removed entry's
    // data; showsIcon reads only those two stores.
    const bool wasShown = showsIcon(position - 1);
    if (levels_[size_t(position - 1)].solo)
        --solos_;
    statuses_.erase(statuses_.begin() + (position - 1));
    levels_.erase(levels_.begin() + (position - 1));
    endRemoveRows();
    // Lowered after endRemoveRows, so if the count reaches zero, the decorations of the remaining
    // rows are refreshed.
    if (wasShown)
        setShownCount(shown_ - 1);
}

void Playlist::clear()
{
    // An empty list returns without sending a reset.
    if (entries_.isEmpty())
        return;
    beginResetModel();
    entries_.clear();
    statuses_.clear();
    levels_.clear();
    // Both counters go back to zero inside the reset; no separate decoration refresh is needed
    // because views reread every row after a reset.
    shown_ = 0;
    solos_ = 0;
    endResetModel();
}

void Playlist::setColumnHeader(const QString &text)
{
    header_ = text;
    emit headerDataChanged(Qt::Horizontal, 0, 0);
}

int Playlist::rowCount(const QModelIndex &parent) const
{
    // A flat list: any valid parent has no children.
    return parent.isValid() ? 0 : count();
}

QVariant Playlist::data(const QModelIndex &index, int role) const
{
    if (!index.isValid())
        return role == players::kAnySoloRole ? QVariant(anySolo()) : QVariant();
    if (index.row() >= count())
        return {};
    const int row = index.row();
    const players::PlayerStatus &status = statuses_[size_t(row)];
    const Level &level = levels_[size_t(row)];
    switch (role) {
    case Qt::DisplayRole:
    case Qt::AccessibleTextRole: return entries_.at(row);
    case Qt::DecorationRole:
        // A row with its own icon gets the state icon or the muted icon. While any row shows an
        // icon, the others get the blank one so that paths line up; while none does, no row has a
        // decoration.
        if (showsIcon(row))
            return iconFor(status, level.muted);
        return shown_ > 0 ? QVariant(blankIcon()) : QVariant();
    case Qt::ToolTipRole:
    case Qt::AccessibleDescriptionRole: {
        // Without a state or a level of its own the list's own tooltip shows.
        const QString text = description(row);
        return text.isEmpty() ? QVariant() : QVariant(text);
    }
    case players::kPlayerStatusRole: return QVariant::fromValue(status);
    case players::kLevelRole: return level.db;
    case players::kMutedRole: return level.muted;
    case players::kSoloRole: return level.solo;
    default: return {};
    }
}

// Joins up to three parts with commas: the status in words (with the play position when the source
// gives one), the level text, and "solo". A status that does not show, an empty level text and no
// solo together give an empty string.
QString Playlist::description(int row) const
{
    const players::PlayerStatus &status = statuses_[size_t(row)];
    const Level &level = levels_[size_t(row)];
    QStringList parts;
    if (status.shown()) {
        // Read only now, when someone looks: nothing is spent on positions otherwise.
        const std::optional<players::PlayPosition> at = positions_ ? positions_(row) : std::nullopt;
        parts << (at ? players::describe(status, *at) : players::describe(status));
    }
    const QString shaped = players::describeLevel(level.db, level.muted);
    if (!shaped.isEmpty())
        parts << shaped;
    if (level.solo)
        parts << QCoreApplication::translate("playlist::Playlist", "solo");
    return parts.join(QStringLiteral(", "));
}

bool Playlist::setData(const QModelIndex &index, const QVariant &value, int role)
{
    if (!index.isValid() || index.row() >= count())
        return false;
    if (isLevelRole(role))
        return setLevelData(index, value, role);
    // Only a PlayerStatus under kPlayerStatusRole is accepted here; any other role or value
    // returns false.
    if (role != players::kPlayerStatusRole || !value.canConvert<players::PlayerStatus>())
        return false;
    const auto status = value.value<players::PlayerStatus>();
    players::PlayerStatus &stored = statuses_[size_t(index.row())];
    // An equal status returns true with no signal, so repeated identical updates cost nothing.
    if (stored == status)
        return true;
    const bool before = showsIcon(index.row());
    stored = status;
    // One row at a time: the view repaints that row only.
    emit dataChanged(index, index, kStatusRoles);
    // Moves this row in or out of shown_ by comparing before and after. On an unmuted row, None to
    // Playing adds 1 and Finished to None subtracts 1.
    setShownCount(shown_ + (showsIcon(index.row()) ? 1 : 0) - (before ? 1 : 0));
    return true;
}

bool Playlist::setLevelData(const QModelIndex &index, const QVariant &value, int role)
{
    const int row = index.row();
    Level &level = levels_[size_t(row)];
    const bool before = showsIcon(row);
    if (role == players::kLevelRole) {
        bool ok = false;
        // A value that is not a number returns false; a value that clamps to the stored level is
        // accepted without a signal.
        const double db = value.toDouble(&ok);
        if (!ok)
            return false;
        const double clamped = players::clampLevel(db);
        if (clamped == level.db)
            return true;
        level.db = clamped;
    } else {
        const bool on = value.toBool();
        // Mute and solo share this path; only solo also moves solos_, by exactly one for each real
        // change, since equal values return early.
        bool &flag = role == players::kMutedRole ? level.muted : level.solo;
        if (flag == on)
            return true;
        flag = on;
        if (role == players::kSoloRole)
            solos_ += on ? 1 : -1;
    }
    // A level change alters the tooltip and description text, and a mute change also alters the
    // icon, so all of these roles go out with the role that was set.
    emit dataChanged(index, index, {Qt::DecorationRole, Qt::ToolTipRole, Qt::AccessibleDescriptionRole, role});
    setShownCount(shown_ + (showsIcon(row) ? 1 : 0) - (before ? 1 : 0));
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
    // Only the single column's horizontal title exists: the text set by setColumnHeader.
    if (orientation == Qt::Horizontal && section == 0 && role == Qt::DisplayRole)
        return header_;
    return {};
}

} // namespace playlist
