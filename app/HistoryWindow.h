#pragma once
// The window of the history of changes: a table of the changes, newest first, of one host or of
// all, with the file at hand in the editor. The file is read on a thread of its own, so that a
// long history or a file system that stopped answering never holds up the window.
#include "platform/ui/Form.h"
#include "watch/HistoryLog.h"

#include <QAbstractTableModel>
#include <QString>

#include <vector>

class QCheckBox;
class QPushButton;
class QTableView;

// The changes read, all of them or one host's, as rows of five columns.
class THistoryModel : public QAbstractTableModel {
public:
    using QAbstractTableModel::QAbstractTableModel;

    // The changes to show: only this host's, or every change when host is empty.
    void SetEntries(std::vector<THistoryEntry> entries, const QString &host);
    void SetHost(const QString &host);

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

private:
    void Filter();

    std::vector<THistoryEntry> FEntries;
    std::vector<int> FRows; // indexes into FEntries of the rows shown
    QString FHost;
};

class THistoryWindow : public platform::TForm {
    Q_OBJECT
public:
    // Columns are as wide as their widest text among this many first rows.
    static constexpr int kSampleRows = 200;

    explicit THistoryWindow(QWidget *parent = nullptr);

    // Reads the history file (and its older file) anew; with a host, shows only its changes until
    // "Show all" is ticked. Returns at once: the rows come when the file has been read.
    void Load(const QString &fileName, const QString &host);
    // Whether the rows of the last Load are still to come.
    bool Loading() const { return FLoading; }

    QTableView *Table;
    QCheckBox *ShowAll;
    QPushButton *OpenFile;

signals:
    // The rows of the last Load are in the table.
    void Loaded();

private:
    void Show(std::vector<THistoryEntry> entries);
    void Filter();
    // The host whose changes alone are shown; empty for all.
    QString ShownHost() const;

    THistoryModel *FModel;
    QString FFileName;
    QString FHost;
    bool FLoading = false;
    // Which Load the rows coming back belong to: only the last one's are shown.
    quint64 FLoad = 0;
};
