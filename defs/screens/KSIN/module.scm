# Screens of the inventory module, one source per program (NN.scr).
module KSIN
dictionary ../../dict/KSIN.dict     # element numbers are checked against it
dictionary KSAR ../../dict/KSAR.dict   # the receivable file the categories link to
