// Small helpers shared by the tests.
#pragma once

#include <gtest/gtest.h>

#include <QString>

namespace testsupport {

// Folder of the media files made for this test run (see tools/make-test-media).
QString media_dir();
// A media file from that folder; the files are made on first use.
QString media_file(const QString &name);
// The source tree, for committed fixtures.
QString source_dir();

// Points the program's Data folder at the test program's own folder
// (ORVO_DATA_DIR, set by the test entry), so that settings, positions and
// playlists a test makes the program write never reach the user's folders.
// Register once per test program that builds windows:
//   ::testing::AddGlobalTestEnvironment(new testsupport::OwnDataFolder)
class OwnDataFolder : public ::testing::Environment {
public:
    void SetUp() override;
};

}  // namespace testsupport
