#pragma once

#include "qzcom/qzcore/qzstr.h"

#include <cstdint>

/// A URL in its parts: scheme://user:password@host:port/path[type]?query#anchor. It is a plain value.
struct CQZUrl {
    /// Rewrites every field and gives m_bValid. Of a URL that is not valid, the parts found so far are kept.
    bool SplitURL(const CQZStr& url);

    /// m_strURL without the password. This is the only form that may be traced.
    CQZStr ForTrace() const;

    CQZStr m_strURL;    ///< With any implied scheme put in front, and without the bracketed type and the anchor.
    CQZStr m_strScheme; ///< In lower case.
    CQZStr m_strHost;
    CQZStr m_strPath; ///< With its leading separator and with the query.
    CQZStr m_strAnchor;
    CQZStr m_strType; ///< Chooses the parser: the text in brackets, else the extension.
    CQZStr m_strUser;
    CQZStr m_strPassword;
    std::int32_t m_lPort = 0;
    bool m_bTypeForced = false; ///< The type stood in brackets.
    bool m_bValid = false;
};
