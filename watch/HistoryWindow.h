#pragma once
// The window of the history of changes: a table of the changes, newest first, of one host or of
// all, with the file at hand in the editor.
#include "platform/ui/Form.h"

#include <QString>

class QCheckBox;
class QPushButton;
class QTableWidget;

class THistoryWindow : public platform::TForm {
    Q_OBJECT
public:
    explicit THistoryWindow(QWidget *parent = nullptr);

    // Reads the history file (and its older file) anew; with a host, shows only its changes until
    // "Show all" is ticked.
    void Load(const QString &fileName, const QString &host);

    QTableWidget *Table;
    QCheckBox *ShowAll;
    QPushButton *OpenFile;

private:
    void Fill();

    QString FFileName;
    QString FHost;
};
