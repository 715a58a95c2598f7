// Records everything the link output sends, in order, while the object
// exists: moves through the hooks ("r x y z" positioning, "f x y z" feed),
// pieces ("piece+", "piece-"), cutting-path elements ("path+", "path-"),
// move-kind markers ("m101"), link contexts ("link+", "link-"), tool
// changes ("T5") and display points of special runs ("aux x y z").  It
// installs an output context of its own with listeners on the marker,
// argument and display channels, the move and element hooks, and resets
// the output adapter and the last move; the destructor takes them away.
// One at a time, on the test's thread.
#pragma once

#include <string>
#include <vector>

#include "cycle_kernel/cycle_descriptor.h"
#include "links/params/link_params.h"

namespace tsupport {

// The link parameters of the link-output tests: the defaults with straight
// approach and retract macros without distance, and paths nearer than
// maxLinkDistance linked along the surface.
LinkParams straightMacroLinkParams(double maxLinkDistance);

class LinkTrace {
 public:
  LinkTrace();
  ~LinkTrace();
  LinkTrace(const LinkTrace&) = delete;
  LinkTrace& operator=(const LinkTrace&) = delete;

  // What was recorded so far.
  static std::vector<std::string>& lines();

 private:
  CycleDescriptor ctx_{};
};

}  // namespace tsupport
