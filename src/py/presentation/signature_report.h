// The report of one package signature as a Python dictionary, as
// `Presentation.verify_signatures` and `Presentation.sign` return it.
#pragma once

#include "py/binding/binding.h"

namespace kavlo::sig {
struct SignatureReport;
}

namespace kavlo::py {

// A new dict with the keys "signature_part", "signer", "cryptographically_valid",
// "coverage_complete", "covered_parts", "covered_relationships", "issues" and
// "error" in that order; the signer has "subject", "issuer", "serial_number"
// and "sha256_fingerprint". Nothing partial is returned on failure.
PyResult signature_report_to_dict(const sig::SignatureReport& report);

}  // namespace kavlo::py
