// The readings of our own files (own_corpus.txt.gz) that are not the
// molecule written: a row per reader, formats and reason, with the
// molecules read so (tools/formats/own_corpus_report.txt lists each
// reading). ForeignCorpusTest fails on any reading no row names.
#pragma once

// Holds, as plain constant data, the list of accepted differences that readings of our own files
// are checked against. A row stands for each pairing of one of its formats with one of its
// molecules, for one reader: Open Babel's "pdb-bare xyz" row with three ion pairs accepts six
// readings. A reading is therefore looked up by reader, format and molecule together, and the
// reason only explains the match. Rows may overlap, and their order carries no meaning. A molecule
// added to a row is accepted in all the formats of that row, so a difference seen in one format
// alone needs a row of its own.
struct KnownReading {
    // Says whose reading the row excuses; the same molecule and format under another reader stays
    // unexcused unless a row of that reader names it too. The readers differ in the formats they
    // are listed with: "mol", "skc" and "tgf" occur only with "ours", and "rdkit" has rows for
    // mol2, pdb, sdf and smi alone. No row of "ours" names sdf or smi, so the table accepts no
    // difference of our own reader in those two.
    const char* reader;     // "ours", "rdkit" or "obabel"
    // Must be split at the blanks and compared as whole words, because some format names begin
    // with others: a substring search for "mol" would also hit "mol2", and one for "pdb" would hit
    // "pdb-bare" and "pdb-single". The list holds for every molecule of the row, which is why one
    // cause is often spread over several rows. Open Babel's added hydrogens, for example, are
    // listed for benzoate under "pdb-bare pdb-single" but for acetate under "pdb-single" alone, so
    // that an acetate difference in pdb-bare is still unexplained.
    const char* formats;    // blank-separated
    // Text for the person who reads the table; it does not widen or narrow what the row accepts.
    // The same wording is repeated where one cause needs several rows, so it can mention formats
    // the row leaves out: the Open Babel text on guessed charges speaks of MacroModel, XYZ and
    // PDB, yet one of its rows covers xyz only. A reason may also stand for a file that gave no
    // molecule at all, as with our refusal of ammonium_chloride in xyz.
    const char* reason;
    // Names are parted by blanks only, so a name cannot contain one: an underscore takes its
    // place, as in "methyl_azide", while commas and hyphens belong to the name, as in
    // "1,2,4-triazole". Here too whole words have to be compared. Our "pdb-bare xyz" row for
    // "sodium_acetate" would otherwise accept "acetate" in xyz as well, a reading that no row of
    // "ours" names. Names are case-sensitive if compared as plain text, and their prefixes count:
    // "13C-urea" and "urea" are different molecules with rows of their own.
    const char* molecules;  // blank-separated
};

// The length comes from the initialisers and there is no closing sentinel row, so loops must take
// the array's bounds. Being const at namespace scope, the table is private to each source that
// includes it, and its strings are literals that nobody frees. Adjacent literals are joined
// without a gap: a continued line of names must end in a blank, or "methyl_isocyanide " and
// "diazomethane" would become one unknown name. A comma lost between reason and molecules still
// compiles, but joins the two and leaves the last field null.
const KnownReading kKnownReadings[] = {
    {"obabel", "mmod mol2 pdb pdb-bare pdb-single sdf xyz",
     "Open Babel's canonical text takes cyclooctatetraene's ring as aromatic",
     "ring_cyclooctatetraene ring_cyclooctatetraene_sub"},
    {"obabel", "mmod",
     "Open Babel's MacroModel types: no Se or Te, and other types for isonitrile, diazo, azide, CO, ions "
     "and radical centres (read as other elements or without the counter-ion)",
     "ring_selenophene ring_selenophene_sub 2-methylselenophene tellurophene methyl_isocyanide "
     "diazomethane methyl_azide carbon_monoxide tropylium cyclopentadienide tetrazolide sodium_acetate "
     "methyl_radical ethyl_radical tert-butyl_radical benzyl_radical allyl_radical trityl nitric_oxide "
     "methylene phenyl_radical acetyl_radical aminyl diphenylaminyl vinyl_radical"},
    {"obabel", "mmod xyz",
     "Open Babel guesses charges and orders where the format states none (MacroModel, XYZ, PDB without "
     "repeated partners): a charge-separated group or ring read in another form",
     "pyridine-N-oxide quinoline-N-oxide acetate benzoate glycine_zwitterion methylammonium "
     "tetramethylammonium pyridinium methylpyridinium imidazolium guanidinium acetamidinium "
     "methanesulfonate methyl_phosphate phenolate methoxide trimethylsulfonium thiopyrylium pyrylium "
     "tetrafluoroborate betaine trimethylamine_oxide vinyl_sulfonium 15N-ammonium"},
    {"obabel", "mmod pdb-bare pdb-single xyz",
     "Open Babel guesses charges and orders where the format states none (MacroModel, XYZ, PDB without "
     "repeated partners): a charge-separated group or ring read in another form",
     "2-nitrothiophene nitromethane methyl_nitrate nitrobenzene dinitrobenzene"},
    {"obabel", "mmod",
     "Open Babel guesses charges and orders where the format states none (MacroModel, XYZ, PDB without "
     "repeated partners): a charge-separated group or ring read in another form",
     "trimethyloxonium ammonium_chloride"},
    {"obabel", "mol2",
     "Open Babel guesses charges and orders where the format states none (MacroModel, XYZ, PDB without "
     "repeated partners): a charge-separated group or ring read in another form",
     "phenoxyl"},
    {"obabel", "xyz",
     "Open Babel guesses charges and orders where the format states none (MacroModel, XYZ, PDB without "
     "repeated partners): a charge-separated group or ring read in another form",
     "ring_purine ring_purine_sub 1,2,4-triazole 1,2,4-thiadiazole 1,3,5-triazine 1,2,4,5-tetrazine "
     "quinazoline pteridine methyl_isocyanide methyl_nitrite diazomethane methyl_azide "
     "methanesulfonic_acid carbon_disulfide carbon_dioxide carbon_monoxide tropylium cyclopentadienide "
     "tetrazolide"},
    {"obabel", "mmod mol2 pdb pdb-bare pdb-single xyz",
     "the format holds no mass number",
     "13C-methane deuterochloroform d6-benzene 13C-acetic_acid 15N-pyridine 18O-water tritiated_methanol "
     "13C2-ethanol 37Cl-chlorobenzene 13C-urea d3-acetonitrile 34S-thiophene 81Br-bromoethane"},
    {"obabel", "mol2 pdb pdb-bare pdb-single",
     "the format holds no mass number",
     "15N-ammonium"},
    {"obabel", "mmod mol2 xyz",
     "the format marks no radical",
     "TEMPO hydroxyl methoxyl thiyl"},
    {"obabel", "mmod xyz",
     "the format marks no radical",
     "phenoxyl oxygen nitrogen_dioxide"},
    {"obabel", "mol2 xyz",
     "the format marks no radical",
     "methyl_radical ethyl_radical tert-butyl_radical benzyl_radical allyl_radical trityl methylene "
     "phenyl_radical acetyl_radical aminyl diphenylaminyl vinyl_radical"},
    {"obabel", "xyz",
     "the format marks no radical",
     "nitric_oxide"},
    {"obabel", "mol2 pdb pdb-bare pdb-single",
     "Open Babel gives an atom short of its valence in a PDB or mol2 file hydrogens (radicals; and where "
     "no orders are stated, atoms its guess leaves short)",
     "oxygen nitric_oxide nitrogen_dioxide"},
    {"obabel", "pdb pdb-bare pdb-single",
     "Open Babel gives an atom short of its valence in a PDB or mol2 file hydrogens (radicals; and where "
     "no orders are stated, atoms its guess leaves short)",
     "methyl_radical ethyl_radical tert-butyl_radical benzyl_radical allyl_radical trityl TEMPO hydroxyl "
     "methoxyl phenoxyl methylene phenyl_radical acetyl_radical aminyl diphenylaminyl thiyl vinyl_radical"},
    {"obabel", "pdb-bare pdb-single",
     "Open Babel gives an atom short of its valence in a PDB or mol2 file hydrogens (radicals; and where "
     "no orders are stated, atoms its guess leaves short)",
     "ring_purine ring_purine_sub 1,2,4-triazole 1,2,4-thiadiazole 1,3,5-triazine 1,2,4,5-tetrazine "
     "quinazoline pteridine methyl_nitrite diazomethane methanesulfonic_acid carbon_disulfide "
     "carbon_dioxide carbon_monoxide benzoate glycine_zwitterion guanidinium methanesulfonate tetrazolide"},
    {"obabel", "pdb-single",
     "Open Babel gives an atom short of its valence in a PDB or mol2 file hydrogens (radicals; and where "
     "no orders are stated, atoms its guess leaves short)",
     "acetate acetamidinium methyl_phosphate betaine"},
    {"obabel", "pdb-bare xyz",
     "no bonds stated: Open Babel bonds an ion pair by distance",
     "trimethyloxonium sodium_acetate ammonium_chloride"},
    {"obabel", "smi",
     "Open Babel's canonical text of our SMILES, read by RDKit, gives another text than RDKit's of the "
     "molfile",
     "ring_cyclooctatetraene ring_norbornane ring_cyclooctatetraene_sub ring_furan_sub ring_cubane_sub "
     "thiophene-2-carbaldehyde furfural allene acetaldehyde dimethylformamide diazomethane methyl_azide "
     "ketene thiopyrylium pyrylium R-methyl_phenyl_sulfoxide Z-citral R-glyceraldehyde"},
    {"ours", "mmod",
     "the MacroModel types name no Se or Te and no charged atom: written Dummy",
     "ring_selenophene ring_selenophene_sub 2-methylselenophene tellurophene sodium_acetate"},
    {"ours", "mmod xyz",
     "the format states no charges (old Sybyl, MacroModel) or no bonds (XYZ, PDB without CONECT): a "
     "charge-separated group, an ion or a radical is read in a neutral closed-shell form",
     "pyridine-N-oxide quinoline-N-oxide methyl_isocyanide diazomethane methyl_azide thiopyrylium pyrylium "
     "vinyl_sulfonium"},
    {"ours", "mmod",
     "the format states no charges (old Sybyl, MacroModel) or no bonds (XYZ, PDB without CONECT): a "
     "charge-separated group, an ion or a radical is read in a neutral closed-shell form",
     "2-nitrothiophene nitromethane methyl_nitrate acetate benzoate glycine_zwitterion pyridinium "
     "methylpyridinium imidazolium guanidinium acetamidinium methanesulfonate methyl_phosphate phenolate "
     "methoxide trimethylsulfonium trimethyloxonium tetrafluoroborate ammonium_chloride betaine "
     "nitrobenzene dinitrobenzene trimethylamine_oxide"},
    {"ours", "mmod xyz",
     "the format states no charges (old Sybyl, MacroModel) or no bonds (XYZ, PDB without CONECT): a "
     "charge-separated group, an ion or a radical is read in a neutral closed-shell form",
     "carbon_monoxide"},
    {"ours", "mmod mol",
     "the format states no charges (old Sybyl, MacroModel) or no bonds (XYZ, PDB without CONECT): a "
     "charge-separated group, an ion or a radical is read in a neutral closed-shell form",
     "methylammonium tetramethylammonium 15N-ammonium"},
    {"ours", "mmod mol xyz",
     "the format states no charges (old Sybyl, MacroModel) or no bonds (XYZ, PDB without CONECT): a "
     "charge-separated group, an ion or a radical is read in a neutral closed-shell form",
     "tropylium cyclopentadienide tetrazolide"},
    {"ours", "xyz",
     "the format states no charges (old Sybyl, MacroModel) or no bonds (XYZ, PDB without CONECT): a "
     "charge-separated group, an ion or a radical is read in a neutral closed-shell form",
     "TEMPO hydroxyl methoxyl phenoxyl thiyl"},
    {"ours", "pdb-bare pdb-single xyz",
     "the format states no charges (old Sybyl, MacroModel) or no bonds (XYZ, PDB without CONECT): a "
     "charge-separated group, an ion or a radical is read in a neutral closed-shell form",
     "benzyl_radical trityl"},
    {"ours", "xyz",
     "the format states no charges (old Sybyl, MacroModel) or no bonds (XYZ, PDB without CONECT): a "
     "charge-separated group, an ion or a radical is read in a neutral closed-shell form",
     "oxygen nitrogen_dioxide"},
    {"ours", "mol",
     "the format states no charges (old Sybyl, MacroModel) or no bonds (XYZ, PDB without CONECT): a "
     "charge-separated group, an ion or a radical is read in a neutral closed-shell form",
     "2-nitrothiophene acetamidinium acetate ammonium_chloride benzoate betaine carbon_monoxide "
     "diazomethane dinitrobenzene glycine_zwitterion guanidinium imidazolium methanesulfonate methoxide "
     "methyl_azide methyl_isocyanide methyl_nitrate methyl_phosphate methylpyridinium nitrobenzene "
     "nitromethane phenolate pyridine-N-oxide pyridinium pyrylium quinoline-N-oxide sodium_acetate "
     "tetrafluoroborate thiopyrylium trimethylamine_oxide trimethyloxonium trimethylsulfonium "
     "vinyl_sulfonium"},
    {"ours", "mmod mol mol2 pdb pdb-bare pdb-single xyz",
     "the format holds no mass number",
     "13C-methane deuterochloroform d6-benzene 15N-pyridine 37Cl-chlorobenzene d3-acetonitrile "
     "34S-thiophene 81Br-bromoethane"},
    {"ours", "mmod mol2 pdb pdb-bare pdb-single xyz",
     "the format holds no mass number",
     "13C-acetic_acid 18O-water tritiated_methanol 13C2-ethanol"},
    {"ours", "mmod mol mol2 pdb pdb-bare pdb-single xyz",
     "the format holds no mass number",
     "13C-urea"},
    {"ours", "mol2 pdb pdb-bare pdb-single xyz",
     "the format holds no mass number",
     "15N-ammonium"},
    {"ours", "mol",
     "the format holds no mass number",
     "13C-acetic_acid 13C2-ethanol 18O-water tritiated_methanol"},
    {"ours", "mmod mol2 pdb pdb-bare pdb-single skc tgf xyz",
     "the format marks no radical: read as a closed shell",
     "methyl_radical tert-butyl_radical allyl_radical nitric_oxide nitrogen_dioxide methylene "
     "phenyl_radical acetyl_radical vinyl_radical"},
    {"ours", "mmod mol mol2 pdb pdb-bare pdb-single skc tgf xyz",
     "the format marks no radical: read as a closed shell",
     "ethyl_radical aminyl diphenylaminyl"},
    {"ours", "mmod mol2 pdb pdb-bare skc tgf xyz",
     "the format marks no radical: read as a closed shell",
     "benzyl_radical"},
    {"ours", "mmod mol2 pdb pdb-single skc tgf",
     "the format marks no radical: read as a closed shell",
     "trityl"},
    {"ours", "mmod mol2 pdb pdb-bare pdb-single skc tgf",
     "the format marks no radical: read as a closed shell",
     "TEMPO hydroxyl methoxyl phenoxyl thiyl"},
    {"ours", "mmod mol2 pdb pdb-bare pdb-single skc tgf",
     "the format marks no radical: read as a closed shell",
     "oxygen"},
    {"ours", "mol",
     "the format marks no radical: read as a closed shell",
     "TEMPO acetyl_radical allyl_radical benzyl_radical hydroxyl methoxyl methyl_radical methylene "
     "nitric_oxide nitrogen_dioxide oxygen phenoxyl phenyl_radical tert-butyl_radical thiyl trityl "
     "vinyl_radical"},
    {"ours", "mol2",
     "the canonical text differs from the SD reading's: mol2 aromatic types of a charged ring",
     "quinoline-N-oxide pyridinium methylpyridinium imidazolium pyrylium"},
    {"ours", "pdb-bare xyz",
     "no bonds stated: distances bond an ion pair",
     "sodium_acetate"},
    {"ours", "pdb-bare",
     "no bonds stated: distances bond an ion pair",
     "ammonium_chloride"},
    {"ours", "xyz",
     "an XYZ ion pair bonded by distance is refused",
     "ammonium_chloride"},
    {"rdkit", "mol2 pdb sdf",
     "RDKit's text of the reading names another resonance form (charge on another ring atom, amidine "
     "tautomer)",
     "acetamidine"},
    {"rdkit", "pdb sdf",
     "RDKit's text of the reading names another resonance form (charge on another ring atom, amidine "
     "tautomer)",
     "tropylium cyclopentadienide"},
    {"rdkit", "mol2 pdb",
     "the format holds no mass number",
     "13C-methane deuterochloroform d6-benzene 13C-acetic_acid 15N-pyridine 18O-water tritiated_methanol "
     "13C2-ethanol 37Cl-chlorobenzene 13C-urea d3-acetonitrile 15N-ammonium 34S-thiophene 81Br-bromoethane"},
    {"rdkit", "mol2",
     "RDKit's mol2 reader gives radicals hydrogens or charges",
     "TEMPO hydroxyl methoxyl phenoxyl oxygen nitric_oxide nitrogen_dioxide aminyl diphenylaminyl thiyl"},
    {"rdkit", "pdb smi",
     "RDKit refuses the text or file: lower-case sp2 atoms outside rings (our canonical style), ion pairs "
     "in PDB",
     "sodium_acetate"},
    {"rdkit", "pdb",
     "RDKit refuses the text or file: lower-case sp2 atoms outside rings (our canonical style), ion pairs "
     "in PDB",
     "ammonium_chloride"},
    {"rdkit", "smi",
     "RDKit refuses the text or file: lower-case sp2 atoms outside rings (our canonical style), ion pairs "
     "in PDB",
     "ring_cyclopropane_sub ring_cyclopentane_sub ring_cyclooctane_sub ring_benzene_sub "
     "ring_pyrrolidine_sub ring_piperazine_sub ring_thiomorpholine_sub ring_thiazolidine_sub "
     "ring_furan_sub ring_thiophene_sub ring_benzofuran_sub ring_cubane_sub 2-acetylthiophene "
     "3-acetylthiophene thiophene-2-carbaldehyde furfural 2-nitrothiophene ethene allene butadiene "
     "acetaldehyde acetone acetic_acid methyl_acetate acetic_anhydride acetyl_chloride acetamide "
     "dimethylformamide urea methyl_carbamate dimethyl_carbonate methyl_isocyanate methyl_isothiocyanate "
     "acetaldoxime acetone_hydrazone acetamidine guanidine nitromethane methyl_nitrite methyl_nitrate "
     "azobenzene diazomethane methyl_azide thioacetamide thioacetic_acid ketene acetate benzoate "
     "glycine_zwitterion guanidinium acetamidinium betaine nitrobenzene dinitrobenzene vinyl_sulfonium "
     "13C-acetic_acid 13C-urea allyl_radical nitric_oxide nitrogen_dioxide acetyl_radical vinyl_radical "
     "R-alanine S-alanine S-lactic_acid L-threonine R-limonene S-ibuprofen E-2-butene Z-2-butene "
     "E-stilbene Z-stilbene fumaric_acid maleic_acid E-1,2-dichloroethene Z-1,2-dichloroethene "
     "E-cinnamic_acid Z-citral E-benzaldoxime E-azo_methyl ZE-hexadienol R-carvone R-glyceraldehyde "
     "meso-tartaric_acid"},
    {"rdkit", "pdb",
     "RDKit's PDB reader gives atoms short of their valence hydrogens (radicals)",
     "methyl_radical ethyl_radical tert-butyl_radical benzyl_radical allyl_radical trityl TEMPO hydroxyl "
     "methoxyl phenoxyl oxygen nitric_oxide nitrogen_dioxide methylene phenyl_radical acetyl_radical "
     "aminyl diphenylaminyl thiyl vinyl_radical"},
    {"rdkit", "smi",
     "RDKit's canonical text of our SMILES differs from its text of the molfile (stereo)",
     "ring_norbornane ring_cyclooctatetraene_sub R-methyl_phenyl_sulfoxide"},
};
