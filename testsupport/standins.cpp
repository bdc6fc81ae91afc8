#include "testsupport/standins.h"

#include "testsupport/testsupport.h"

namespace tarvane::testing {

void writeRecordingStandIn(const std::string& path) {
  writeFile(path,
            "#!/bin/sh\n"
            "{\n"
            "  echo \"${0##*/} $*\"\n"
            "  pwd -P\n"
            "  echo \"input:$(/bin/cat)\"\n"
            "} > \"$RECORD\"\n" +
                std::string(kWriteLaunchers) + "exit \"${STATUS:-0}\"\n",
            0755);
}

}  // namespace tarvane::testing
