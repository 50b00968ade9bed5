#pragma once
// The drives of the service as files, for Linux to loop-mount and play: a read-only FUSE file
// system at <service folder>/view with drives/<n>/ for every drive. A mounted medium shows
// disc.iso (the user data up to its last data sector), tracks/NN.wav (its audio tracks),
// toc.bin and cdtext.bin (its raw tables), and for a CD the whole disc as disc.bin (every sector
// as READ CD returns it) with disc.cue (its tracks over disc.bin) and toc.txt (the table and
// CD-TEXT to read). Everything is read from the medium on demand.
#include <memory>
#include <string>

class VirtualAdapter;

class DriveView {
 public:
  DriveView(const DriveView&) = delete;
  DriveView& operator=(const DriveView&) = delete;
  // Unmounts the view and waits for its thread.
  ~DriveView();

  // Mounts the view at mountPoint (made when missing; a stale mount left there by a service
  // that died is taken away first) and serves it from a thread of its own. Null, with why
  // set, when it cannot be mounted.
  static std::unique_ptr<DriveView> Start(VirtualAdapter& adapter, const std::string& mountPoint,
                                          std::string* why);

  struct State;

 private:
  explicit DriveView(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};
