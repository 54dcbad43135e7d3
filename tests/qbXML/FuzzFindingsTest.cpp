// Inputs that once made the fuzz target fail, replayed through the same steps and checks.
#include "fuzz/FuzzOne.h"
#include "XmlTestUtil.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

namespace {

TEST(FuzzFindings, ReplayWithoutFault)
{
    qbxmltest::CodePageGuard cp("CP1250");
    const QDir dir(QStringLiteral(NORVELA_TEST_DATA "/qbXML/fuzz-findings"));
    const QStringList files = dir.entryList(QDir::Files);
    ASSERT_FALSE(files.isEmpty());
    for (const QString &name : files) {
        QFile f(dir.filePath(name));
        ASSERT_TRUE(f.open(QIODevice::ReadOnly)) << name.toStdString();
        const QByteArray bytes = f.readAll();
        SCOPED_TRACE(name.toStdString());
        EXPECT_EQ(qbxmlfuzz::FuzzOne(reinterpret_cast<const uint8_t *>(bytes.constData()), size_t(bytes.size())), "");
    }
}

} // namespace
