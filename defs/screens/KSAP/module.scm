# Screens of the payables module, one source per program (NN.scr).
module KSAP
dictionary ../../dict/KSAP.dict           # element numbers are checked against it
dictionary KSGL ../../dict/KSGL.dict      # ledger accounts: key rules and look-ups
dictionary KSJC ../../dict/KSJC.dict      # work orders and functions
