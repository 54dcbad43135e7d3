#pragma once
// While alive, the program's files follow an executable in a folder of the test's own: the
// configuration, the settings file, and what lies beside it (the history, the probe database).
#include "platform/core/FilePath.h"
#include "storage/WspolnyXML.h"

#include <QString>

#include <memory>

class TestProgramFolder {
public:
    explicit TestProgramFolder(const QString &folder)
    {
        platform::SetExecutableFileName(folder + QStringLiteral("/norvela"));
        FSaved = WspolnyXML_Zamien(std::make_unique<TQBDataStorageXml_WspolnyXML>(folder + QStringLiteral("/norvela.xml")));
    }
    ~TestProgramFolder()
    {
        WspolnyXML_Zamien(std::move(FSaved));
        platform::SetExecutableFileName({});
    }
    TestProgramFolder(const TestProgramFolder &) = delete;
    TestProgramFolder &operator=(const TestProgramFolder &) = delete;

private:
    std::unique_ptr<TQBDataStorageXml_WspolnyXML> FSaved;
};
