// The click hyperlink members of Run.
#include "py/text.h"

namespace kavlo::py {

Class<RunPayload>& add_run_hyperlink_members(Class<RunPayload>& cls) { return cls; }

}  // namespace kavlo::py
