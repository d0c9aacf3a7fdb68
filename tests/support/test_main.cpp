// Entry of every test program: the Qt application object the tests need,
// then the numeric locale libmpv insists on.
#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <clocale>

#ifdef ORVO_TEST_GUI
#include <QApplication>
using TestApplication = QApplication;
#else
#include <QCoreApplication>
using TestApplication = QCoreApplication;
#endif

int main(int argc, char **argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    if (GTEST_FLAG_GET(list_tests))
        return RUN_ALL_TESTS();  // listing needs no screen
    // Whatever a test makes the program write goes to a folder of its own,
    // never next to the test program.
    QTemporaryDir data;
    if (qEnvironmentVariableIsEmpty("ORVO_DATA_DIR"))
        qputenv("ORVO_DATA_DIR", data.path().toLocal8Bit());
    // Before a test decides on the Data folder, the per-user folders are in
    // use: they too lie in the test's own folder, never in the real home.
    qputenv("HOME", data.path().toLocal8Bit());
    qunsetenv("XDG_CACHE_HOME");
    qunsetenv("XDG_CONFIG_HOME");
    TestApplication app(argc, argv);
    std::setlocale(LC_NUMERIC, "C");
    return RUN_ALL_TESTS();
}
