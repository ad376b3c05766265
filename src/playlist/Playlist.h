#pragma once

#include "players/PlayerStatus.h"

#include <QAbstractListModel>
#include <QStringList>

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

    void setColumnHeader(const QString &text);
    QString columnHeader() const { return header_; }

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    bool setData(const QModelIndex &index, const QVariant &value, int role) override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

private:
    void setShownCount(int shown);

    QStringList entries_;
    std::vector<players::PlayerStatus> statuses_; // one per entry
    int shown_ = 0;                               // entries whose status shows
    QString header_;
};

} // namespace playlist
