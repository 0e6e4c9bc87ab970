<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1">
<context>
    <name>T</name>
    <message><source>S1</source><translation>z</translation></message>
    <message><source>S3</source><translation>z</translation></message>
</context>
</TS>
