// Small helpers shared by the tests.
#pragma once

#include <QString>

namespace testsupport {

// Folder of the media files made for this test run (see tools/make-test-media).
QString media_dir();
// A media file from that folder; the files are made on first use.
QString media_file(const QString &name);
// The source tree, for committed fixtures.
QString source_dir();

}  // namespace testsupport
