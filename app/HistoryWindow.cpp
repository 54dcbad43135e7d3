/*
 * Shows recorded changes as a read-only table that can be narrowed to one host. Load hands the
 * reading to another thread and returns; the function that comes back passes the entries to Show,
 * which fills the model, fits the columns and emits Loaded. Ticking the box reads nothing again:
 * the model keeps the entries it was given and only rebuilds its list of row indexes. A counter
 * raised by Load makes the rows of an overtaken reading drop out.
 */
#include "app/HistoryWindow.h"

#include "platform/core/Shell.h"
#include "threading/OffThread.h"
#include "watch/BoundedText.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QPushButton>
#include <QTableView>
#include <QVBoxLayout>

#include <memory>

void THistoryModel::SetEntries(std::vector<THistoryEntry> entries, const QString &host)
{
    beginResetModel();
    FEntries = std::move(entries);
    FHost = host;
    Filter();
    endResetModel();
}

void THistoryModel::SetHost(const QString &host)
{
    beginResetModel();
    FHost = host;
    Filter();
    endResetModel();
}

void THistoryModel::Filter()
{
    // Rows keep the order of the entries. FRows holds positions in FEntries, so it must be rebuilt
    // whenever FEntries changes; both callers do this inside a model reset, because a view must be
    // told before its rows change.
    FRows.clear();
    for (size_t i = 0; i < FEntries.size(); ++i)
        if (FHost.isEmpty() || FEntries[i].Host == FHost)
            FRows.push_back(int(i));
}

int THistoryModel::rowCount(const QModelIndex &parent) const { return parent.isValid() ? 0 : int(FRows.size()); }

int THistoryModel::columnCount(const QModelIndex &parent) const { return parent.isValid() ? 0 : 5; }

QVariant THistoryModel::data(const QModelIndex &index, int role) const
{
    // FRows and the array below are indexed without further checks, so a bad index has to end here
    // with an empty value.
    if (role != Qt::DisplayRole || !index.isValid() || size_t(index.row()) >= FRows.size() || index.column() < 0 ||
        index.column() >= 5)
        return {};
    const THistoryEntry &e = FEntries[size_t(FRows[size_t(index.row())])];
    // The order must match the titles in headerData, and the number of fields the 5 in
    // columnCount.
    const QString *fields[] = {&e.Time, &e.State, &e.Host, &e.Name, &e.Result};
    // A file written before names were bounded may hold one of megabytes.
    return BoundedText(*fields[index.column()], kHistoryFieldChars);
}

QVariant THistoryModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    static const char *const titles[] = {"Time", "State", "Host", "Name", "Result"};
    if (role != Qt::DisplayRole || orientation != Qt::Horizontal || section < 0 || section >= 5)
        return QAbstractTableModel::headerData(section, orientation, role);
    return QString::fromLatin1(titles[section]);
}

THistoryWindow::THistoryWindow(QWidget *parent) : TForm(parent), FModel(new THistoryModel(this))
{
    setObjectName(QStringLiteral("HistoryWindow"));
    SetCaption(QStringLiteral("History"));
    Table = new QTableView(this);
    Table->setModel(FModel);
    Table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    Table->setSelectionBehavior(QAbstractItemView::SelectRows);
    Table->setWordWrap(false);
    // Rows of one height need no measuring: tens of thousands cost nothing to lay out.
    Table->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    Table->verticalHeader()->hide();
    Table->horizontalHeader()->setStretchLastSection(true);
    Table->horizontalHeader()->setResizeContentsPrecision(kSampleRows);
    Table->verticalHeader()->setResizeContentsPrecision(kSampleRows);
    ShowAll = new QCheckBox(QStringLiteral("Show all hosts"), this);
    OpenFile = new QPushButton(QStringLiteral("Open file"), this);
    auto *buttons = new QHBoxLayout;
    buttons->addWidget(ShowAll);
    buttons->addStretch();
    buttons->addWidget(OpenFile);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(Table);
    layout->addLayout(buttons);
    resize(620, 320);
    connect(ShowAll, &QCheckBox::toggled, this, [this] { Filter(); });
    connect(OpenFile, &QPushButton::clicked, this, [this] { platform::EditTextFile(FFileName); });
}

void THistoryWindow::Load(const QString &fileName, const QString &host)
{
    FFileName = fileName;
    FHost = host;
    ShowAll->setEnabled(!host.isEmpty());
    {
        // Setting the tick from here must not run Filter, which would refit the old rows just
        // before they are replaced.
        const QSignalBlocker quiet(ShowAll);
        ShowAll->setChecked(host.isEmpty());
    }
    FLoading = true;
    const quint64 load = ++FLoad;
    RunOffThread(this, [this, fileName, load] {
        // Held by a shared pointer because std::function must be copyable; the entries are moved
        // out once, into Show.
        auto entries = std::make_shared<std::vector<THistoryEntry>>(ReadHistory(fileName));
        return std::function<void()>([this, entries, load] {
            // If Load runs twice in a row, the first reading carries 1 while FLoad is 2: its rows
            // are dropped and FLoading stays set until the second one arrives.
            if (load == FLoad)
                Show(std::move(*entries));
        });
    });
}

QString THistoryWindow::ShownHost() const { return ShowAll->isChecked() ? QString() : FHost; }

void THistoryWindow::Show(std::vector<THistoryEntry> entries)
{
    FModel->SetEntries(std::move(entries), ShownHost());
    Table->resizeColumnsToContents();
    FLoading = false;
    emit Loaded();
}

void THistoryWindow::Filter()
{
    FModel->SetHost(ShownHost());
    Table->resizeColumnsToContents();
}
