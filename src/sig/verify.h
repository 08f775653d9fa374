// Verification of the XML digital signatures of a package.
#pragma once

#include <expected>
#include <string_view>
#include <vector>

#include "opc/error.h"
#include "opc/package.h"
#include "sig/report.h"

namespace kavlo::sig {

// One report per signature part reached from the package's signature
// origins (in byte order of their names), then one per orphan signature
// part. A signature part that cannot be read, or uses what is not
// supported, gets a report carrying its error; the others are reported as
// usual. Faults of the signature structure itself (an external or missing
// origin, two relationships to one signature part) are errors of the whole
// verification. Decides nothing about trust.
std::expected<std::vector<SignatureReport>, opc::OpcError> verify_package_signatures(const opc::Package& package);

// The report of one signature part, or the first error met reading it.
std::expected<SignatureReport, opc::OpcError> verify_signature_part(const opc::Package& package,
                                                                    std::string_view part_name);

// The report of a part under "/_xmlsignatures/" that no signature
// relationship points to.
SignatureReport orphan_signature_report(std::string part_name);

}  // namespace kavlo::sig
