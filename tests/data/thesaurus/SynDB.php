<?php
$syn = array(
" quick " => " fast|rapid|swift ",
" big " => " large|huge ",
" large " => " huge|vast ",
" happy " => " glad|cheerful ",
" cat " => " feline ",
" house " => " home|dwelling ",
" small " => " little|tiny ",
" begin " => " start|commence ",
" writer " => " author ",
" article " => " piece|essay ",
" word " => " term|expression ",
" good " => " fine|decent|sound ",
" fast " => " rapid ",
" text " => " copy|passage ",
);
