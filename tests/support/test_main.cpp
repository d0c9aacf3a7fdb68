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
    TestApplication app(argc, argv);
    std::setlocale(LC_NUMERIC, "C");
    return RUN_ALL_TESTS();
}
