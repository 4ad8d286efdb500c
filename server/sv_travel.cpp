// The travel map of the sample game: row 0 is the city, rows 1..20 its levels (map name, title and
// place on the city picture), rows 21..29 empty. The server reads the map names when a level ends;
// the journal shows the rows its messages mark.
#include "server/server.h"

TravelMapNode sv_TravelMap[SV_TRAVELROWS] = {
    {0, 0, 0, 0, "", "Cindervale"},
    {0, 0, 182, 17, "market", "Ashfall Market"},
    {0, 0, 156, 50, "vents", "The Ember Vents"},
    {0, 0, 95, 67, "demo", "The Warden's Hall"},   // the journal finds "demo" at row 3
    {0, 0, 73, 41, "forge", "The Old Forge"},
    {0, 0, 76, 65, "cistern", "The Cistern"},
    {0, 0, 100, 50, "quarry", "The Slag Quarry"},
    {0, 0, 48, 17, "spire", "The Watch Spire"},
    {0, 0, 118, 51, "kilns", "The Kilns"},
    {0, 0, 115, 45, "bridge", "Cinder Bridge"},
    {0, 0, 110, 52, "archive", "The Wardens' Archive"},
    {0, 0, 89, 56, "mines", "The Deep Mines"},
    {0, 0, 88, 71, "baths", "The Hot Baths"},
    {0, 0, 78, 98, "glasswork", "The Glassworks"},
    {0, 0, 97, 81, "caldera", "The Caldera Rim"},
    {0, 0, 123, 87, "tombs", "The Ash Tombs"},
    {0, 0, 50, 81, "mill", "The Bellows Mill"},
    {0, 0, 15, 89, "gate", "The South Gate"},
    {0, 0, 36, 75, "orchard", "The Burnt Orchard"},
    {0, 0, 74, 79, "chapel", "The Ember Chapel"},
    {0, 0, 74, 79, "arena", "The Ring of Coals"},
};
