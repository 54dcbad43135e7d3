#pragma once
// Catches the keys typed into its owner form and reports each text ended by the stop key.
// It hooks in front of the form's key handler at creation and puts that handler back when it
// goes away.
#include "platform/ui/Form.h"

#include <QObject>
#include <QString>

#include <cstdint>
#include <functional>

class TQBKody : public QObject {
    Q_OBJECT
    Q_PROPERTY(int KodKlawiszaStop READ KodKlawiszaStop WRITE SetKodKlawiszaStop)
public:
    using TOnEnterPass = std::function<void(QObject *Sender, const QString &pass)>;
    using TOnKeyDown = platform::TKeyEvent;

    explicit TQBKody(QObject *AOwner);
    ~TQBKody() override;

    int KodKlawiszaStop() const { return FKodKlawiszaStop; }
    void SetKodKlawiszaStop(int value) { FKodKlawiszaStop = uint8_t(value); }

    TOnEnterPass OnEnterPass;

    // Forgets the text collected so far.
    void CzyscPass() { FPass.clear(); }

private:
    void KeyDown(QObject *Sender, quint16 &Key, Qt::KeyboardModifiers Shift);
    platform::TForm *OwnerForm() const;

    TOnKeyDown FSaveOnKeyDown;
    uint8_t FKodKlawiszaStop = 13;
    QString FPass;
};
