#pragma once
// A choice of the user kept as user data of a storage component (its section's "UserData"),
// written only while it differs from its default: the settings file of a user who never changed
// the choice stays byte for byte as it was.
#include "storage/QBDataStorageXml.h"

#include <QString>

#include <functional>

// Chains onto the storage's OnZapiszZmienne and OnCzytajZmienne, so any number of values (and a
// handler assigned before) can share one storage. Get gives the value as text; Set receives a
// stored text at each read of the user data (never the default when nothing is stored).
void KeepUserValue(TQBDataStorageXml &storage, const QString &name, const QString &defaultText,
                   std::function<QString()> get, std::function<void(const QString &)> set);

// The same for a yes/no choice.
void KeepUserChoice(TQBDataStorageXml &storage, const QString &name, bool defaultValue, std::function<bool()> get,
                    std::function<void(bool)> set);

// The same for a whole number in minimum..maximum; a stored text that is no number in that range is
// passed over, as if nothing were stored.
void KeepUserNumber(TQBDataStorageXml &storage, const QString &name, int defaultValue, int minimum, int maximum,
                    std::function<int()> get, std::function<void(int)> set);
