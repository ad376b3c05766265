#pragma once

#include <QAbstractListModel>
#include <QStringList>

namespace playlist {

// The playlist: the rows of the main window's list, one path each, in append
// order. Positions are 1-based; removing an entry closes the gap. Duplicates
// are allowed. One column, "MP3 File(s)".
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
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

private:
    QStringList entries_;
    QString header_;
};

} // namespace playlist
