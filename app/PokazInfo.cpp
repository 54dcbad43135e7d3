/*
 * Wraps the platform's message box for plain notices; without an Owner, MainForm() is looked up at
 * each call rather than kept.
 */
#include "app/PokazInfo.h"

#include "platform/ui/Application.h"
#include "platform/ui/Form.h"

platform::TMsgResult PokazInfo(const QString &Text, QWidget *Owner, const QString &Caption)
{
    return platform::ShowMessageBox(Owner ? Owner : platform::Application().MainForm(), Text,
                                    Caption.isEmpty() ? QStringLiteral("Informacja") : Caption,
                                    platform::mbOk, platform::miInformation);
}
