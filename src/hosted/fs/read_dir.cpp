// The portable directory iterator: the system loop, yielding the portable
// entry type directly.
#include <orva/fs.hpp>

#include "hosted/sys/fs/read_dir_loop.hpp"

namespace orva::fs {

Option<io::Result<DirEntry>> ReadDir::next() { return inner_.next_entry<DirEntry>(); }

}  // namespace orva::fs
