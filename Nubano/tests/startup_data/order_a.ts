<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1">
<context>
    <name>T</name>
    <message><source>S1</source><translation>a</translation></message>
    <message><source>S2</source><translation>a</translation></message>
</context>
</TS>
