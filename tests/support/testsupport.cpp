#include "support/testsupport.h"

#include "core/paths.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>

namespace testsupport {

QString media_dir()
{
    const QByteArray env = qgetenv("ORVO_TEST_MEDIA_DIR");
    return env.isEmpty() ? QStringLiteral(ORVO_TEST_MEDIA_DIR) : QString::fromUtf8(env);
}

QString media_file(const QString &name)
{
    const QString dir = media_dir();
    if (!QFileInfo::exists(dir + QStringLiteral("/.complete-v1"))) {
        // Made on first use, so that a test program also runs on its own.
        QProcess::execute(source_dir() + QStringLiteral("/tools/make-test-media"), {dir});
    }
    return QDir(dir).filePath(name);
}

QString source_dir()
{
    return QStringLiteral(ORVO_SOURCE_DIR);
}

void OwnDataFolder::SetUp()
{
    ASSERT_FALSE(qEnvironmentVariableIsEmpty("ORVO_DATA_DIR"));
    ASSERT_TRUE(paths::init_data_dir().portable);
}

}  // namespace testsupport
