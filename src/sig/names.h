// The vocabulary of package signatures: XML-DSig namespaces, algorithm
// identifiers and the content types of the signature parts.
#pragma once

#include <string_view>

#include "opc/names.h"
#include "xml/names.h"

namespace kavlo::sig {

using opc::kPackageDigitalSignatureNamespace;
using opc::kPackageRelationshipsNamespace;
using opc::kRelationshipsContentType;
using opc::kSignatureOriginRelationshipType;
using opc::kSignatureRelationshipType;

using opc::kXmlDsigNamespace;
using xml::kXmlNamespace;

// Canonicalization methods and transforms.
inline constexpr std::string_view kExclusiveC14n = "http://www.w3.org/2001/10/xml-exc-c14n#";
// Both WithComments methods are accepted, yet for a reference by Id sign.cpp and verify.cpp turn
// comments off, so there they give the same bytes as the plain method.
inline constexpr std::string_view kExclusiveC14nWithComments = "http://www.w3.org/2001/10/xml-exc-c14n#WithComments";
inline constexpr std::string_view kInclusiveC14n = "http://www.w3.org/TR/2001/REC-xml-c14n-20010315";
inline constexpr std::string_view kInclusiveC14nWithComments =
    "http://www.w3.org/TR/2001/REC-xml-c14n-20010315#WithComments";
inline constexpr std::string_view kRelationshipTransform =
    "http://schemas.openxmlformats.org/package/2006/RelationshipTransform";

// This signature method and the digest method below are the only ones verify.cpp accepts, and
// sign.cpp writes the same two.
inline constexpr std::string_view kRsaSha256 = "http://www.w3.org/2001/04/xmldsig-more#rsa-sha256";
inline constexpr std::string_view kSha256 = "http://www.w3.org/2001/04/xmlenc#sha256";
// The object identifier of RSA public keys, dotted.
inline constexpr std::string_view kRsaEncryptionOid = "1.2.840.113549.1.1.1";

inline constexpr std::string_view kSignatureOriginContentType =
    "application/vnd.openxmlformats-package.digital-signature-origin";
inline constexpr std::string_view kSignatureContentType =
    "application/vnd.openxmlformats-package.digital-signature-xmlsignature+xml";

// Fixed names of the signature document.
using opc::kSignatureFolder;
// The Ids tie the document together: SignedInfo refers to the Object as #idPackageObject, and the
// signature property targets #idPackageSignature.
inline constexpr std::string_view kPackageSignatureId = "idPackageSignature";
inline constexpr std::string_view kPackageObjectId = "idPackageObject";
inline constexpr std::string_view kSignatureTimeId = "idSignatureTime";
// Written as text into the signature; it describes the shape of times such as
// 2026-03-01T09:05:07Z.
inline constexpr std::string_view kSignatureTimeFormat = "YYYY-MM-DDThh:mm:ssTZD";
// %5B and %5D are the escaped brackets, so verify.cpp decodes this URI to the part name below.
inline constexpr std::string_view kContentTypesReferenceUri = "/%5BContent_Types%5D.xml";
inline constexpr std::string_view kContentTypesPartName = "/[Content_Types].xml";

}  // namespace kavlo::sig
