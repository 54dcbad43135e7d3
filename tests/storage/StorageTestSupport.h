#pragma once
// A private settings file per test, forms carrying a storage, and reading the file back.
#include "platform/ui/Form.h"
#include "qbXML/qbXML.h"
#include "storage/QBDataStorageXml.h"
#include "storage/SkalaFormy.h"
#include "storage/WspolnyXML.h"
#include "tests/Permissions.h"

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <memory>
#include <unistd.h>

class StorageTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(FDir.isValid());
        FOld = WspolnyXML_Zamien(std::make_unique<TQBDataStorageXml_WspolnyXML>(Plik()));
        GlobalnaSkalaFormy.SetSkala(100);
    }
    void TearDown() override
    {
        WspolnyXML_Zamien(std::move(FOld));
        GlobalnaSkalaFormy.SetSkala(100);
    }

    QString Plik() const { return FDir.filePath(QStringLiteral("norvela.xml")); }

    // Program end and a new start: the document goes to disk and the next access reads it again.
    void FreshStart(const QString &klucz = {})
    {
        WspolnyXML_Zakoncz();
        WspolnyXML_Zamien(std::make_unique<TQBDataStorageXml_WspolnyXML>(Plik()));
        WspolnyXML()->SetKlucz(klucz);
    }

    // A new start without a settings file.
    void CleanStart()
    {
        FreshStart();
        QFile::remove(Plik());
    }

    // A settings file as a user might have left it: UTF-16 with its byte-order mark.
    void WriteSettingsFile(const QString &tekst)
    {
        QFile f(Plik());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        QByteArray dane("\xFF\xFE", 2);
        dane.append(reinterpret_cast<const char *>(tekst.utf16()), tekst.size() * 2);
        f.write(dane);
    }

    QByteArray Bajty() const
    {
        QFile f(Plik());
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

    // The file as text (it is written as UTF-16 with a mark).
    QString Tekst() const
    {
        const QByteArray b = Bajty();
        if (!b.startsWith("\xFF\xFE"))
            return QString::fromLatin1(b);
        return QString(reinterpret_cast<const QChar *>(b.constData() + 2), (b.size() - 2) / 2);
    }

    // A value of the document in memory, by path; "-" when there is no such element.
    static QString Wartosc(const QString &path)
    {
        TqbXMLNode *n = WspolnyXML()->xml()->NodeByPath(path, false);
        return n ? n->Value() : QStringLiteral("-");
    }

    QTemporaryDir FDir;
    std::unique_ptr<TQBDataStorageXml_WspolnyXML> FOld;
};

// A window with the main window's storage settings.
struct FormWithStorage {
    explicit FormWithStorage(const QString &nazwa = QStringLiteral("MainForm"), QRect geometria = {100, 80, 300, 200})
        : OwnerForm(std::make_unique<platform::TForm>())
    {
        OwnerForm->setObjectName(nazwa);
        OwnerForm->SetLeft(geometria.left());
        OwnerForm->SetTop(geometria.top());
        OwnerForm->SetClientSize(geometria.width(), geometria.height());
        Storage = new TQBDataStorageXml(OwnerForm.get());
        Storage->setObjectName(QStringLiteral("QBDataStorageXml1"));
        Storage->SetMainDataStorage(true);
        Storage->AfterCzytajWsz = [this](QObject *) { ++ReadCount; };
    }
    void ShowForm()
    {
        OwnerForm->show();
        QCoreApplication::processEvents();
    }
    void CloseForm()
    {
        OwnerForm->close();
        QCoreApplication::processEvents();
    }
    QRect Geometria() const { return {OwnerForm->Left(), OwnerForm->Top(), OwnerForm->Width(), OwnerForm->Height()}; }

    std::unique_ptr<platform::TForm> OwnerForm;
    TQBDataStorageXml *Storage = nullptr;
    int ReadCount = 0;
};
