#pragma once
// Kinds of data inside a storage section, and the user variables a program registers.
#include <QString>
#include <functional>
#include <vector>

class QObject;

// Each kind is a child element of its own inside the section.
enum TTypDanychZap { tzUserData, tzKomponenty, tzFormPoz };

// "UserData", "Comp" or "FormPos".
QString DataKindName(TTypDanychZap typ);

enum TUserItemType { tiString, tiRawData };

// One registered variable of the caller. Data points to a QString for tiString, to Size bytes for
// tiRawData; the caller keeps it alive while the storage reads and writes.
struct TUserItemStore {
    QString Nazwa;
    void *Data = nullptr;
    int Size = 0;
    TUserItemType Typ = tiString;
};

using TItemsUserStore = std::vector<TUserItemStore>;

// Sender is the storage component.
using TOnDataSaveWszProc = std::function<void(QObject *Sender)>;
