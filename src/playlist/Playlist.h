#pragma once

#include "players/EntryLevel.h"
#include "players/PlayerStatus.h"

#include <QAbstractListModel>
#include <QStringList>

#include <functional>
#include <optional>
#include <vector>

namespace playlist {

// The playlist: the rows of the main window's list, one path each, in append
// order. Positions are 1-based; removing an entry closes the gap. Duplicates
// are allowed. One column, "MP3 File(s)".
//
// While a start is in effect an entry also shows what its player instance
// is doing: a small icon before the path, and the same in words as the row's
// tooltip and its description to screen readers. The state is set through
// setData() with players::kPlayerStatusRole and moves with its entry.
//
// An entry also keeps the level, mute and solo the user gave it
// (players::kLevelRole, kMutedRole, kSoloRole), through stops and starts
// and the removal of other entries. A muted entry shows the muted icon
// whatever it plays; its tooltip and description say its level.
class Playlist : public QAbstractListModel {
    Q_OBJECT
public:
    using QAbstractListModel::QAbstractListModel;

    void append(const QString &path);
    void appendMany(const QStringList &paths);
    int count() const { return static_cast<int>(entries_.size()); }
    // Throws platform::Failure for a position outside 1..count().
    QString item(int position) const;
    void remove(int position);
    void clear();

    // Where a playing entry is in its file, asked only when its tooltip or
    // description is read; nullopt for an entry that does not play.
    using PositionSource = std::function<std::optional<players::PlayPosition>(int row)>;
    void setPositionSource(PositionSource source) { positions_ = std::move(source); }
    // The level, mute and solo of the entry at a 0-based row.
    double level(int row) const { return levels_.at(size_t(row)).db; }
    bool muted(int row) const { return levels_.at(size_t(row)).muted; }
    bool solo(int row) const { return levels_.at(size_t(row)).solo; }
    bool anySolo() const { return solos_ > 0; }

    void setColumnHeader(const QString &text);
    QString columnHeader() const { return header_; }

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    bool setData(const QModelIndex &index, const QVariant &value, int role) override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

private:
    struct Level {
        double db = 0;
        bool muted = false;
        bool solo = false;
        bool shaped() const { return db != 0 || muted; }
    };

    void setShownCount(int shown);
    bool setLevelData(const QModelIndex &index, const QVariant &value, int role);
    QString description(int row) const;
    bool showsIcon(int row) const { return statuses_[size_t(row)].shown() || levels_[size_t(row)].muted; }

    QStringList entries_;
    std::vector<players::PlayerStatus> statuses_; // one per entry
    std::vector<Level> levels_;                   // one per entry
    int shown_ = 0;                               // entries whose icon shows
    int solos_ = 0;                               // entries that are solo
    PositionSource positions_;
    QString header_;
};

} // namespace playlist
