/*
 * Builds a chain of handlers on a storage, each link looking after one named value. KeepUserValue
 * does the chaining with plain texts; the other two functions convert to and from text and
 * delegate to it. Whatever get and set refer to must live as long as the storage may call them.
 */
#include "storage/StoredUserValue.h"

#include "qbXML/qbXML.h"

#include <utility>

void KeepUserValue(TQBDataStorageXml &storage, const QString &name, const QString &defaultText,
                   std::function<QString()> get, std::function<void(const QString &)> set)
{
    // The earlier handler moves into the new one and runs first, so values are handled in the
    // order of registration.
    storage.OnZapiszZmienne = [previous = std::move(storage.OnZapiszZmienne), name, defaultText,
                               get = std::move(get)](QObject *sender, TqbXML *xml, TqbXMLNode *node) {
        if (previous)
            previous(sender, xml, node);
        const QString text = get();
        // Back at its default the value leaves the file as it was before it was ever changed.
        if (text == defaultText)
            node->DeleteByName(name);
        else
            node->Nodes(name)->SetValue(text);
    };
    storage.OnCzytajZmienne = [previous = std::move(storage.OnCzytajZmienne), name,
                               set = std::move(set)](QObject *sender, TqbXML *xml, TqbXMLNode *node) {
        if (previous)
            previous(sender, xml, node);
        // The node is null when nothing is stored, and set is not called.
        if (const TqbXMLNode *stored = node->NodeByName(name, false))
            set(stored->Value());
    };
}

void KeepUserChoice(TQBDataStorageXml &storage, const QString &name, bool defaultValue, std::function<bool()> get,
                    std::function<void(bool)> set)
{
    // The default passes through the same conversion as the value, so the text comparison on
    // saving holds.
    KeepUserValue(
        storage, name, BoolToText(defaultValue), [get = std::move(get)] { return BoolToText(get()); },
        [set = std::move(set), defaultValue](const QString &text) { set(TextToBool(text, defaultValue)); });
}

void KeepUserNumber(TQBDataStorageXml &storage, const QString &name, int defaultValue, int minimum, int maximum,
                    std::function<int()> get, std::function<void(int)> set)
{
    KeepUserValue(
        storage, name, IntToText(defaultValue), [get = std::move(get)] { return IntToText(get()); },
        [set = std::move(set), minimum, maximum](const QString &text) {
            // One below the range stands for text that is no number.
            const qint64 n = TextToInt(text, qint64(minimum) - 1);
            // With the range 1 to 9, "abc" reads as 0 and is skipped. The 64-bit type keeps
            // minimum - 1 from overflowing even for the smallest int.
            if (n >= minimum && n <= maximum)
                set(int(n));
        });
}
