/*
 * Shows the entries of a history file in a read-only table and opens that file in an editor. Load
 * stores the file name and host, sets the checkbox to suit them and calls Fill; toggling the
 * checkbox calls Fill again with the same stored pair. Fill rereads the file each time, so entries
 * written since then appear only at the next fill.
 */
#include "watch/HistoryWindow.h"

#include "platform/core/Shell.h"
#include "watch/HistoryLog.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

THistoryWindow::THistoryWindow(QWidget *parent) : TForm(parent)
{
    setObjectName(QStringLiteral("HistoryWindow"));
    SetCaption(QStringLiteral("History"));
    Table = new QTableWidget(0, 5, this);
    Table->setHorizontalHeaderLabels({QStringLiteral("Time"), QStringLiteral("State"), QStringLiteral("Host"),
                                      QStringLiteral("Name"), QStringLiteral("Result")});
    Table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    Table->setSelectionBehavior(QAbstractItemView::SelectRows);
    Table->verticalHeader()->hide();
    Table->horizontalHeader()->setStretchLastSection(true);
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
    connect(ShowAll, &QCheckBox::toggled, this, [this] { Fill(); });
    connect(OpenFile, &QPushButton::clicked, this, [this] { platform::EditTextFile(FFileName); });
}

void THistoryWindow::Load(const QString &fileName, const QString &host)
{
    FFileName = fileName;
    FHost = host;
    // Without a host there is nothing to narrow the list to, so the box is ticked and greyed out.
    ShowAll->setEnabled(!host.isEmpty());
    {
        // A changed tick would emit toggled and run Fill here as well as below, reading the file
        // twice.
        const QSignalBlocker quiet(ShowAll);
        ShowAll->setChecked(host.isEmpty());
    }
    Fill();
}

void THistoryWindow::Fill()
{
    const bool all = FHost.isEmpty() || ShowAll->isChecked();
    Table->setRowCount(0);
    for (const THistoryEntry &e : ReadHistory(FFileName)) {
        if (!all && e.Host != FHost)
            continue;
        const int row = Table->rowCount();
        Table->insertRow(row);
        int column = 0;
        // The order must match the header labels; the table takes ownership of the items.
        for (const QString &text : {e.Time, e.State, e.Host, e.Name, e.Result})
            Table->setItem(row, column++, new QTableWidgetItem(text));
    }
    Table->resizeColumnsToContents();
}
