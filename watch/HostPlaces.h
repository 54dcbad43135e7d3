#pragma once
// Where each host lies in a vector of rows that keep their own keys: a hash table of row numbers,
// four bytes a slot, whose hits are checked against the row's key. A hash of strings to places
// would hold some 40 bytes a host beside rows that already hold the keys.
#include <QHash>
#include <QString>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <vector>

class THostPlaces {
public:
    // keyOf(place) gives the key of the row at place. The row at `likely`, when there is one, is
    // looked at before the table: a pass records its hosts in the order of their rows.
    template <typename KeyOf>
    std::optional<size_t> Find(const QString &key, const KeyOf &keyOf, size_t likely = SIZE_MAX) const
    {
        if (likely < FCount && keyOf(likely) == key)
            return likely;
        if (FSlots.empty())
            return std::nullopt;
        for (size_t i = Start(key);; i = (i + 1) & Mask()) {
            const uint32_t slot = FSlots[i];
            if (slot == 0)
                return std::nullopt;
            if (keyOf(slot - 1) == key)
                return slot - 1;
        }
    }

    // The row after the last one added (or rebuilt), whose key the table does not hold yet.
    template <typename KeyOf> void Add(const QString &key, const KeyOf &keyOf)
    {
        if ((FCount + 1) * 4 > FSlots.size() * 3)
            Rebuild(FCount, 2 * (FCount + 1), keyOf);
        Put(key, FCount++);
    }

    // The rows 0..count-1 afresh, with room for `room` rows in all before the table grows.
    template <typename KeyOf> void Rebuild(size_t count, size_t room, const KeyOf &keyOf)
    {
        size_t wanted = 16;
        while (wanted * 3 < std::max(count, room) * 4)
            wanted *= 2;
        FSlots.assign(wanted, 0);
        for (FCount = 0; FCount < count; ++FCount)
            Put(keyOf(FCount), FCount);
    }

private:
    size_t Mask() const { return FSlots.size() - 1; }
    size_t Start(const QString &key) const { return qHash(key) & Mask(); }
    void Put(const QString &key, size_t place)
    {
        size_t i = Start(key);
        while (FSlots[i] != 0)
            i = (i + 1) & Mask();
        FSlots[i] = uint32_t(place + 1);
    }

    std::vector<uint32_t> FSlots; // a row's place + 1; 0 is free
    size_t FCount = 0;
};
