// The thesaurus part of the engine in one include: catalogue, stores, loading and the text
// helpers they share.
#pragma once

#include "thesaurus/catalogue.h"
#include "thesaurus/loader.h"
#include "thesaurus/store.h"
#include "thesaurus/text.h"
