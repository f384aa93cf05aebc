// Companion drawing readers live here.
